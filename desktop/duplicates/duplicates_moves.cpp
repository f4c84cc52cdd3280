/*
 * Builds the work list from a selection, carries out the moves, and later reverses them from what
 * each move recorded. duplicates_collect_moves accepts or refuses the selection as a whole;
 * duplicates_apply_moves then gives each item exactly one outcome, moved or skipped with a reason.
 * A moved outcome holds either a Trash receipt or a folder record, and duplicates_put_back_items
 * passes these on to duplicates_put_back. Both runs read the cancel flag between items and report
 * progress after each one.
 */
#include "desktop/duplicates/duplicates_moves.h"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "desktop/duplicates/duplicates_texts.h"
#include "engines/actions/lib/platform_actions_engine.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::desktop::duplicates {
namespace {

bool is_member(const dl::DuplicateGroup& group, const Path& path) {
  return std::any_of(group.members.begin(), group.members.end(),
                     [&](const dl::DuplicatePhoto& m) { return m.path == path; });
}

// Also the starting point of a successful outcome: the move functions take its path and size, then
// set moved, after which the skip reason no longer counts.
MoveOutcome skipped(const MoveWorkItem& item, MoveSkip skip, std::string text = {}) {
  MoveOutcome o;
  o.path = item.copy.path;
  o.size = item.copy.size;
  o.skip = skip;
  o.text = std::move(text);
  return o;
}

std::string failed_step_text(const core::Error& e) {
  return fmt::format("{} '{}': {}: {}", core::error_kind_name(e.kind), core::utf8_lossy(e.path.native()), e.operation,
                     e.detail);
}

// An Io failure that carries a system error is spelled out with kind, path, step and message;
// other failures use the platform's own wording.
std::string trash_failure_text(const platform::TrashError& e) {
  if (e.kind == platform::TrashError::Kind::Io && e.io) {
    return fmt::format("{} '{}': {}: {}", core::io_error_kind_name(e.io->kind()), core::utf8_lossy(e.path.native()),
                       e.step, e.io->message());
  }
  return platform::trash_error_text(e);
}

MoveOutcome move_to_trash(const MoveWorkItem& item) {
  // A value returned here is taken to mean that no Trash can be used for this photo, so the move
  // is not tried.
  if (platform::trash_locate_home(item.copy.path)) return skipped(item, MoveSkip::NoTrash);
  // The scanned identity goes along so that a file replaced since the scan can be refused as
  // SourceChanged.
  auto moved = platform::move_to_trash(item.copy.path, item.copy.identity);
  if (!moved) {
    const platform::TrashError& e = moved.error();
    if (e.kind == platform::TrashError::Kind::SourceChanged) return skipped(item, MoveSkip::Changed);
    if (e.kind == platform::TrashError::Kind::LeftInTrash) {
      return skipped(item, MoveSkip::Text,
                     fmt::format("Changed since the scan; rollback could not restore the item: {}", e.message));
    }
    return skipped(item, MoveSkip::Text, trash_failure_text(e));
  }
  MoveOutcome o = skipped(item, MoveSkip::Text);
  o.moved = true;
  o.trash = std::move(*moved);
  return o;
}

MoveOutcome move_to_folder(const MoveWorkItem& item, const Path& folder) {
  // The source is inspected once more although duplicates_apply_moves has just checked it, because
  // this record is the one handed to the move and must itself agree with the scan.
  auto record = dl::duplicates_inspect_move_source(item.copy.path);
  if (!record) return skipped(item, MoveSkip::Text, record.error());
  if (record->size != item.copy.size || !(record->identity == item.copy.identity) ||
      record->modified.seconds != item.copy.modified.seconds ||
      record->modified.nanoseconds != item.copy.modified.nanoseconds) {
    return skipped(item, MoveSkip::Changed);
  }
  // Performs the move despite its name: the output is inspected below as the moved photo. The
  // fresh cancel flag is never raised, so a cancel request takes effect between photos and not in
  // the middle of one.
  auto report = engines::actions::plan_file_move(*record, folder, std::nullopt, core::new_cancel_flag());
  if (!report) return skipped(item, MoveSkip::Text, failed_step_text(report.error()));
  // No output means that the photo was already in the chosen folder.
  if (report->outputs.empty()) return skipped(item, MoveSkip::Text, std::string(kAlreadyThereText));
  const Path& target = report->outputs.front();
  auto now = platform::path_metadata_no_follow(target);
  if (!now) return skipped(item, MoveSkip::Text, failed_step_text(core::error_from_io("inspect moved photo", target,
                                                                                    now.error(), false)));
  const platform::EntryIdentity identity = platform::identity_from_stat(*now);
  MoveOutcome o = skipped(item, MoveSkip::Text);
  o.moved = true;
  // Records what is at the target now, for duplicates_revalidate_entry to work from when putting
  // back. The file id is kept as lowercase hex without padding: 255 becomes "ff".
  o.folder = dl::MovedPhoto{item.copy.path, target, identity.device,
                            fmt::format("{:x}", static_cast<std::uint64_t>(identity.file_id)),
                            static_cast<std::uint64_t>(now->st_size)};
  return o;
}

PutBackResult put_back_one(const PutBackItem& item) {
  PutBackResult r;
  r.path = item.former_path;
  if (item.trash) {
    auto outcome = platform::trash_put_back(*item.trash);
    if (!outcome) {
      r.result = 6;
      r.error = platform::trash_error_text(outcome.error());
    } else {
      // The platform's outcome passes through as a number, so its enumerator values must agree
      // with the codes listed at PutBackResult. The folder branch below maps by name instead.
      r.result = static_cast<std::uint8_t>(*outcome);
    }
    return r;
  }
  if (!item.folder) {
    r.result = 6;
    r.error = "nothing records where the photo went";
    return r;
  }
  // This call does the putting back as well as the checking; its PutBack status becomes result 0.
  auto status = dl::duplicates_revalidate_entry(*item.folder);
  if (!status) {
    r.result = 6;
    r.error = status.error();
    return r;
  }
  switch (*status) {
    case dl::PutBackStatus::PutBack: r.result = 0; break;
    case dl::PutBackStatus::FormerPathTaken: r.result = 1; break;
    case dl::PutBackStatus::CopyChanged:
      r.result = 6;
      r.error = "It's no longer where it was moved.";
      break;
    case dl::PutBackStatus::FolderGone: r.result = 3; break;
    case dl::PutBackStatus::Unsupported: r.result = 4; break;
  }
  return r;
}

}  // namespace

bool duplicates_matches_scan(const dl::DuplicatePhoto& photo) {
  auto st = platform::path_metadata_no_follow(photo.path);
  // A file that is missing or unreadable counts as changed, and so does a symbolic link, since the
  // link itself is inspected.
  if (!st || !S_ISREG(st->st_mode)) return false;
  return platform::identity_from_stat(*st) == photo.identity &&
         static_cast<std::uint64_t>(st->st_size) == photo.size && st->st_mtim.tv_sec == photo.modified.seconds &&
         static_cast<std::uint32_t>(st->st_mtim.tv_nsec) == photo.modified.nanoseconds;
}

std::expected<std::vector<MoveWorkItem>, jobs::CollectFailure> duplicates_collect_moves(
    const dl::DuplicateScanResult& scan, const std::set<Path>& selected) {
  std::vector<MoveWorkItem> items;
  std::set<Path> placed;
  for (const auto* groups : {&scan.exact_groups, &scan.similar_groups}) {
    for (const dl::DuplicateGroup& group : *groups) {
      for (const dl::DuplicatePhoto& member : group.members) {
        // A photo that belongs to both an exact and a similar group yields one item, with the
        // exact group's keeper, because exact groups are walked first.
        if (!selected.contains(member.path) || placed.contains(member.path)) continue;
        if (member.path == group.keeper) return std::unexpected(jobs::CollectFailure{jobs::CollectRefusal::Keeper, member.path});
        // Without the keeper's record, duplicates_apply_moves could not verify that the keeper
        // still exists before its copy leaves.
        if (!is_member(group, group.keeper)) {
          return std::unexpected(jobs::CollectFailure{jobs::CollectRefusal::KeeperSnapshot, member.path});
        }
        placed.insert(member.path);
        items.push_back(MoveWorkItem{member, group.keeper, group.members});
      }
    }
  }
  // Whatever was never placed belongs to no group, and one such path refuses the whole selection.
  for (const Path& path : selected) {
    if (!placed.contains(path)) return std::unexpected(jobs::CollectFailure{jobs::CollectRefusal::NotMember, path});
  }
  return items;
}

MoveResult duplicates_apply_moves(const std::vector<MoveWorkItem>& items, const std::optional<Path>& folder,
                                  const MoveProgressSink& progress, const core::CancelFlag& cancel) {
  MoveResult result;
  result.to_folder = folder.has_value();
  bool cancelled = false;
  for (const MoveWorkItem& item : items) {
    // Once seen, a cancel request holds for the rest of the run. The remaining items still get a
    // Cancelled outcome, so the outcomes match the items one for one.
    cancelled = cancelled || dl::cancel_requested(cancel);
    MoveOutcome outcome;
    if (cancelled) {
      outcome = skipped(item, MoveSkip::Cancelled);
    } else {
      const auto keeper = std::find_if(item.members.begin(), item.members.end(),
                                       [&](const dl::DuplicatePhoto& m) { return m.path == item.keeper; });
      // Checked anew for each item, as the keeper may change while earlier copies move; a copy
      // must not leave unless its keeper is intact.
      if (keeper == item.members.end() || !duplicates_matches_scan(*keeper)) {
        outcome = skipped(item, MoveSkip::KeeperChanged);
      } else if (!duplicates_matches_scan(item.copy)) {
        outcome = skipped(item, MoveSkip::Changed);
      } else {
        outcome = folder ? move_to_folder(item, *folder) : move_to_trash(item);
      }
    }
    if (outcome.moved) {
      ++result.moved;
      result.bytes += outcome.size;
    } else {
      ++result.skipped;
    }
    result.outcomes.push_back(std::move(outcome));
    if (progress) progress(event::MoveProgress{result.outcomes.size(), items.size(), result.moved});
  }
  // Stays false when the request arrives during the last item, as nothing was left out.
  result.cancelled = cancelled;
  return result;
}

std::vector<PutBackItem> duplicates_put_back_items(const std::vector<MoveOutcome>& outcomes) {
  std::vector<PutBackItem> items;
  for (const MoveOutcome& o : outcomes) {
    if (o.moved && !o.put_back) items.push_back(PutBackItem{o.path, o.trash, o.folder});
  }
  return items;
}

PutBackBatch duplicates_put_back(const std::vector<PutBackItem>& items, const MoveProgressSink& progress,
                                 const core::CancelFlag& cancel) {
  PutBackBatch batch;
  std::uint64_t put_back = 0;
  for (const PutBackItem& item : items) {
    PutBackResult r;
    // Items after a cancel request still get a result, code 5, so the results line up with the
    // items.
    if (dl::cancel_requested(cancel)) {
      batch.cancelled = true;
      r.path = item.former_path;
      r.result = 5;
      r.error = std::string(kPutBackCanceledText);
    } else {
      r = put_back_one(item);
    }
    if (r.result == 0) ++put_back;
    batch.results.push_back(std::move(r));
    if (progress) progress(event::MoveProgress{batch.results.size(), items.size(), put_back});
  }
  return batch;
}

}  // namespace quorvanta::desktop::duplicates
