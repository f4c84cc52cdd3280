// Bodies of the duplicates and checksums windows' tasks. The work and the
// window's messages belong to the windows; these bodies order the posts
// (scan-started before the scan's own messages), word the refusals of the
// apply step, and forward progress messages unchanged.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/job/cancel_flag.h"

namespace quorvanta::desktop::jobs {

template <class Msg>
using WindowPost = std::function<void(Msg)>;

// Posts `started`, then runs the scan, whose messages pass through unchanged.
template <class Msg>
void duplicates_scan_task(const WindowPost<Msg>& post, Msg started,
                          const std::function<void(const WindowPost<Msg>&)>& scan) {
  post(std::move(started));
  const WindowPost<Msg> forward = [&post](Msg message) { post(std::move(message)); };
  scan(forward);
}

// Why the user's choices could not become moves.
enum class CollectRefusal : std::uint8_t { NotMember, Keeper, KeeperSnapshot };

struct CollectFailure {
  CollectRefusal refusal = CollectRefusal::NotMember;
  std::filesystem::path path;
};

inline std::string collect_failure_text(const CollectFailure& failure) {
  const std::string path = core::utf8_lossy(failure.path.native());
  switch (failure.refusal) {
    case CollectRefusal::NotMember: return fmt::format("plan duplicate moves {}: not a scanned duplicate member", path);
    case CollectRefusal::Keeper: return fmt::format("plan duplicate moves {}: the photo is a keeper", path);
    case CollectRefusal::KeeperSnapshot:
      return fmt::format("plan duplicate moves {}: group keeper snapshot is missing or inconsistent", path);
  }
  return {};
}

// Collects the selected copies; on success applies the moves with the
// window's cancel flag and progress (forwarded unchanged), then posts the
// finished message with the outcome; a collect refusal posts it with its text.
template <class Msg, class Selection, class Outcome>
void duplicates_apply_task(const WindowPost<Msg>& post,
                           const std::function<std::expected<Selection, CollectFailure>()>& collect,
                           const std::function<Outcome(Selection, const core::CancelFlag&, const WindowPost<Msg>&)>& apply,
                           const std::function<Msg(std::expected<Outcome, std::string>)>& finished,
                           const core::CancelFlag& cancel) {
  auto selection = collect();
  if (!selection) {
    post(finished(std::unexpected(collect_failure_text(selection.error()))));
    return;
  }
  const WindowPost<Msg> progress = [&post](Msg message) { post(std::move(message)); };
  post(finished(apply(std::move(*selection), cancel, progress)));
}

// The thin ones: put back, save list, thumbnails, read checksum file each
// answer their work's value.
template <class Msg, class Outcome>
Msg duplicates_put_back_task(const std::function<Outcome()>& put_back, const std::function<Msg(Outcome)>& finished) {
  return finished(put_back());
}
template <class Result>
Result save_duplicates_list_task(const std::function<Result()>& write) { return write(); }
template <class Result>
Result duplicate_thumbnails_task(const std::function<Result()>& load) { return load(); }
template <class Result>
Result read_checksum_file_task(const std::function<Result()>& read) { return read(); }

}  // namespace quorvanta::desktop::jobs
