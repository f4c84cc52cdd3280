// Publication: moves validated staged outputs to the first free name in the
// destination folder. Nothing existing is ever replaced: a taken name is
// skipped; where the file system refuses a no-replace rename, a file is
// copied, synced and compared byte for byte instead. A failed publication
// leaves no partial output behind.
//
// Runs on the job's worker thread; concurrent publications into one folder
// are safe (exclusive creation and no-replace renames).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/error/report.h"
#include "core/error/result.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"

namespace quorvanta::core {

// The name of candidate n (1..10000).
using CandidateNamer = std::function<Result<std::string>(std::uint32_t candidate)>;
// Checks a fallback copy (open read-write at `copy_fd`) before it is kept.
using CopyVerifier =
    std::function<Result<void>(int copy_fd, const std::filesystem::path& copy_path)>;
// Publication progress x in 0..1; the runner maps it to Commit 0.95 + 0.04 x.
using PublishProgress = std::function<void(double)>;

// Moves the file `from` to `to` without replacing anything at `to`: a
// no-replace rename, or, where the file system does not offer one (EINVAL,
// ENOSYS), a hard link under the new name and then the removal of the old
// one. 0, or -1 with errno set (EEXIST when `to` is taken).
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Returns the published path. On a rename the staged file is consumed; after
// a fallback copy it stays with the caller, which unlinks it by dropping it.
Result<std::filesystem::path> publish_output_file(StagedTempFile& staged,
                                                  const CandidateNamer& namer,
                                                  const std::filesystem::path& destination,
                                                  const CopyVerifier& verify);

// Compares a copy with the validated file byte for byte, both from offset 0.
Result<void> verify_output_copy(int validated_fd, int copy_fd,
                                const std::filesystem::path& copy_path);

// Publishes any of the five output variants under free names; appends every
// published path to `published` (for a folder, each manifest file's final
// path). The report's notes are left to the runner.
Result<OperationReport> publish_output_folder(EngineOutput output, const PlannedJob& plan,
                                              std::vector<std::filesystem::path>& published,
                                              const PublishProgress& progress);

}  // namespace quorvanta::core
