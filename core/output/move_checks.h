// Checks of what a move action reports: drops reported paths that cannot be
// true, makes sure every selected item is gone from its old place or
// explained by a note, and fails the job when nothing was moved and nothing
// explains why. Runs on the job's worker thread; adds notes to the context.
#pragma once

#include <filesystem>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

Result<void> check_move_results(std::vector<std::filesystem::path>& reported, JobContext& context);

// Notes that the destination folder was renamed while items moved into it.
void note_destination_renamed(JobContext& context, const std::filesystem::path& new_destination);

}  // namespace quorvanta::core
