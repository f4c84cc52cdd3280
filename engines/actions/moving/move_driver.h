// The verified move's driver: resolves and checks the destination, moves the
// selected items one after another by a no-replace rename where the
// destination's volume makes that trustworthy (handing every other item to
// the copy half), turns per-item failures into notes and assembles the
// result.
//
// A job runs on one pool worker from start to end; its state and trackers are
// never shared with another thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "engines/actions/moving/move_file_ops.h"
#include "engines/actions/moving/move_job_state.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

inline constexpr std::uint64_t kMoveNameAttempts = 10'000;
inline constexpr std::size_t kMoveMessageLimit = 20;

// Moves every selected item of `job` into its destination folder; the answer
// lists one output per moved item, in item order. `move_target`'s last
// component, when it is a normal name, is the name every item must take.
core::Result<std::vector<std::filesystem::path>> move_selected_items(
    const core::PlannedJob& job, core::JobContext& context, const std::shared_ptr<MoveFileOps>& ops,
    const std::optional<std::filesystem::path>& move_target);

// Whether no-replace renames in `folder` can be trusted, probed once per
// volume and job with hidden temporary files.
platform::IoResult<PublicationProbe> probe_safe_publication(const platform::DirectoryRoute& folder,
                                                            const std::shared_ptr<MoveFileOps>& ops,
                                                            const std::shared_ptr<MoveJobState>& state);

// The item still has the size, time and kind recorded at selection (links
// are not compared).
core::Result<void> check_selected_move_source(const core::IntakeRecord& record,
                                              const platform::EntryMetadata& metadata);

// The entry is still the object `recorded` describes, unchanged.
core::Result<void> check_move_entry(MoveFileOps& ops, const platform::EntryRoute& entry,
                                    const platform::EntryMetadata& recorded);

// Device, inode, kind, size, modification and status-change time.
bool same_change_signature(const platform::EntryMetadata& a, const platform::EntryMetadata& b);

}  // namespace quorvanta::engines::actions
