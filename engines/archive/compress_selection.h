// Archive creation: a selection of files and folders packed into one ZIP,
// 7Z, TAR.GZ, TAR.XZ or TAR.ZST archive. An estimate walk counts the
// selection against the job's limits for the free-space check; the
// selection walk then reads every regular file once into a staged ZIP
// through the identity-checked routes, refusing entries that change or are
// replaced while it works and skipping links, special files, ".DS_Store"
// and "__MACOSX". Other formats transcode that staged ZIP. The result
// leaves with its verification check attached.
//
// One job on one worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/disk_guard.h"
#include "engines/archive/progress_tracker.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kFullCheckLimit = 1ull << 30;
inline constexpr std::string_view kNothingToCompressText =
    "Nothing to compress: links and special files are skipped.";

// Where a test may change the file system during the walk: after an
// entry's first inspection ("inspected"), after a file was opened
// ("opened") and after its data was copied ("copied").
using CompressionSeam =
    std::function<void(std::string_view step, const std::filesystem::path& display_path)>;

// The archive format of a creation job: the "format" parameter of
// tool.archive.compress, else the operation's fixed extension, else "zip".
std::string creation_format(const core::PlannedJob& plan);

core::Result<core::EngineOutput> compress_selection(const core::PlannedJob& plan,
                                                    core::JobContext& context,
                                                    const DiskGuard& guard,
                                                    std::shared_ptr<ProgressTracker> tracker,
                                                    SharedFlag clamped_time,
                                                    const CompressionSeam& seam = {});

}  // namespace quorvanta::engines::archive
