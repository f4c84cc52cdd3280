// The state of one checksums window: the selection it was opened for, the
// entries the worker lists and hashes, the paste field, the status line, the
// checksum file it verifies and why the work stopped. Also the worker's
// events. Plain values, changed only by the window's update on the interface
// thread; the cancel flag and the event channel are shared with the worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/actions/checksums/checksum_format.h"

namespace quorvanta::desktop::checksums {

using Path = std::filesystem::path;
using Instant = std::chrono::steady_clock::time_point;
using Digest = engines::actions::ChecksumDigest;

enum class EntryStatus : std::uint8_t { Pending = 0, Hashed = 1, Unreadable = 2, Missing = 3 };

// One row of the window, created by the worker.
struct ChecksumEntry {
  Path path;         // the file to hash
  std::string name;  // as listed in the checksum file, else relative to the base folder
  std::optional<Instant> copied_at;
  std::uint64_t size = 0;  // scales the progress only
  std::optional<Digest> digest;
  std::optional<Digest> expected;  // what the checksum file lists for it
  bool not_in_list = false;        // selected, but the verified checksum file does not name it
  EntryStatus status = EntryStatus::Pending;
  std::uint8_t percent = 0;
  bool operator==(const ChecksumEntry&) const = default;
};

// What the worker sends its window, in order: Mode, Listed, then Progress
// and HashDone per entry, then Done; or Failed at any point.
namespace event {
struct Mode {
  std::optional<Path> checksum_file;
  bool operator==(const Mode&) const = default;
};
struct Listed {
  std::vector<ChecksumEntry> entries;
  std::uint64_t skipped_hidden = 0;
  bool operator==(const Listed&) const = default;
};
struct Progress {
  std::size_t index = 0;
  std::uint8_t percent = 0;
  bool operator==(const Progress&) const = default;
};
struct HashDone {
  std::size_t index = 0;
  core::Result<Digest> result;
  bool operator==(const HashDone&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
}  // namespace event

using ChecksumsEvent =
    std::variant<event::Mode, event::Listed, event::Progress, event::HashDone, event::Done, event::Failed>;

class EventChannel;

// Raises the window's cancel flag and closes its channel when the window's
// state is dropped (closed, saved or replaced); move-only for that reason.
class WorkerStop {
 public:
  WorkerStop() = default;
  explicit WorkerStop(core::CancelFlag cancel) : cancel_(std::move(cancel)) {}
  WorkerStop(WorkerStop&& other) noexcept = default;
  WorkerStop& operator=(WorkerStop&& other) noexcept;
  WorkerStop(const WorkerStop&) = delete;
  WorkerStop& operator=(const WorkerStop&) = delete;
  ~WorkerStop();

  const core::CancelFlag& cancel() const { return cancel_; }
  const std::shared_ptr<EventChannel>& channel() const { return channel_; }
  void set_channel(std::shared_ptr<EventChannel> channel) { channel_ = std::move(channel); }

 private:
  void stop();
  core::CancelFlag cancel_;
  std::shared_ptr<EventChannel> channel_;
};

struct ChecksumsWindow {
  std::vector<Path> selection;
  Path base_folder;
  std::vector<ChecksumEntry> entries;
  std::string pasted;
  std::string notice;
  // When a notice that fades was set (the copy's); none for one that stays.
  std::optional<Instant> notice_at;
  std::optional<Path> checksum_file;
  std::optional<std::string> failure;
  WorkerStop worker;  // the cancel flag and the channel
  std::uint64_t skipped_hidden = 0;
  bool reading = true;
  bool saving = false;
  // Ends with the state: the list's row builder, which may run after the
  // render, checks it before it reads the state.
  std::shared_ptr<const char> alive = std::make_shared<const char>(0);
};

// The deepest folder holding every selected path, compared by whole
// components: /a/x/1.txt and /a/y/2.txt give /a; /a/x/1.txt alone gives /a/x.
Path checksums_base_folder(const std::vector<Path>& selection);

// The state a window opens with; its checksum file is the one selected path
// named like a checksum file, when exactly one is.
ChecksumsWindow checksums_window_new(std::vector<Path> selection);

// Whether saving (and "Copy all") is allowed: not reading or saving, no
// failure, no checksum file, and every entry of a non-empty list hashed.
bool checksums_can_save(const ChecksumsWindow& window);

}  // namespace quorvanta::desktop::checksums
