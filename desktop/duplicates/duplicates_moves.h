// Moving the chosen copies to the Trash or into a folder, and putting moved
// photos back. Each copy and its group's keeper are checked against the scan
// right before the copy moves, because the scan may be minutes old. Runs on
// the caller's thread (the window's worker thread); touches no window state.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/job/cancel_flag.h"
#include "desktop/duplicates/duplicates_message.h"
#include "desktop/jobs/window_tasks.h"

namespace quorvanta::desktop::duplicates {

// One selected copy with its scan record and its group as scanned.
struct MoveWorkItem {
  dl::DuplicatePhoto copy;
  Path keeper;
  std::vector<dl::DuplicatePhoto> members;
};

using MoveProgressSink = std::function<void(const event::MoveProgress&)>;

// The work list: every selected member of every group, exact groups first;
// a refusal when a selected path is no member, is a keeper, or its group has
// no record of its keeper.
std::expected<std::vector<MoveWorkItem>, jobs::CollectFailure> duplicates_collect_moves(
    const dl::DuplicateScanResult& scan, const std::set<Path>& selected);

// Moves each item in order into the Trash (no folder) or into `folder`.
MoveResult duplicates_apply_moves(const std::vector<MoveWorkItem>& items, const std::optional<Path>& folder,
                                  const MoveProgressSink& progress, const core::CancelFlag& cancel);

// Whether the file at the photo's path is still the one the scan recorded:
// a regular file with the same device, inode, size and modification time.
// Reads metadata only, without following a link.
bool duplicates_matches_scan(const dl::DuplicatePhoto& photo);

// The put-back list of the outcomes: every moved photo not yet put back.
std::vector<PutBackItem> duplicates_put_back_items(const std::vector<MoveOutcome>& outcomes);

PutBackBatch duplicates_put_back(const std::vector<PutBackItem>& items, const MoveProgressSink& progress,
                                 const core::CancelFlag& cancel);

}  // namespace quorvanta::desktop::duplicates
