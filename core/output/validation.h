// Validation of staged outputs: proves that what an engine returned has the
// shape its catalog row promises, lies in the staging area of the
// destination, holds only registered regular files within the job's limits,
// and reads back through each file's validator. Only a result that passes is
// published.
//
// Runs on the job's worker thread (a folder's files are read back on up to
// four short-lived helper threads while the walk of the folder goes on, at
// most an eighth of the descriptor limit ahead of the results taken); reads
// staged data and never changes it, except that every staged file is synced
// (beside the read-backs on helper threads: a single file's flush beside its
// read-back, a folder's files in batches flushed together while the next
// ones are read back; all end before the call returns) and the context's
// progress moves forward (towards 0.94, never back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"

namespace quorvanta::core {

Result<void> validate_engine_output(EngineOutput& output, JobContext& context);

// Checks one staged file and runs its validator; returns its size in bytes.
Result<std::uint64_t> validate_staged_file(const std::filesystem::path& path,
                                           std::string_view format,
                                           const OutputValidator& validator,
                                           const OutputLimits& limits,
                                           const ValidationProgress& progress);

// Walks a staged folder against its manifest. `format` is null when any
// format is accepted.
Result<void> scan_staged_tree(const StagedOutputs& outputs, bool tree_allowed,
                              const OutputFormat* format, JobContext& context);

// True for the formats of a single compressed stream: gz, xz, zst, tar.gz,
// tar.xz and tar.zst.
bool is_compressed_stream_format(std::string_view format);

// Whether a format id satisfies a catalog row's output format.
bool output_format_accepts(const OutputFormat& spec, std::string_view format);

// Reports a validator's own fraction x as Validate progress 0.8 + 0.14 x,
// at most 0.94 and never below what was reported; non-finite values are
// dropped.
void report_validation_progress(JobContext& context, double x);

}  // namespace quorvanta::core
