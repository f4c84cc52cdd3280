// The copy half of the move: an item that cannot be renamed into place is
// copied, verified, published and only then removed at its source.
//
// Runs on the job's pool worker with the job's tracker.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "engines/actions/moving/move_file_ops.h"
#include "engines/actions/moving/move_job_state.h"
#include "engines/actions/moving/move_manifest.h"
#include "platform/files/route.h"

namespace quorvanta::engines::actions {

struct MovedItem {
  std::filesystem::path output;
  bool renamed = false;
};

core::Result<MovedItem> copy_selected_items(const core::IntakeRecord& item, const platform::EntryRoute& source,
                                            const platform::DirectoryRoute& destination, CopyReason reason,
                                            core::CollisionStyle style, core::JobContext& context,
                                            const std::shared_ptr<MoveFileOps>& ops, JobCreatedEntries& tracker);

}  // namespace quorvanta::engines::actions
