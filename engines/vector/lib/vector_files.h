// The vector engine's bounded file routines: reading the source (without
// following links, proved to be the file intake pinned), writing the output
// and reading a staged output back, all in 64 KiB chunks with the job's
// deadline checked before each chunk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"

namespace quorvanta::engines::vector {

inline constexpr std::string_view kVectorOperation = "convert vector image";
inline constexpr std::size_t kVectorChunkBytes = 65536;

core::Error vector_engine_error(core::ErrorKind kind, const std::filesystem::path& path, std::string_view detail);

// The value of `key` when it is an Int or a Float.
std::optional<double> param_f64(const core::ParamMap& params, std::string_view key);

core::Result<std::vector<std::uint8_t>> read_vector_source(const core::IntakeRecord& input,
                                                           core::JobContext& context, std::uint64_t limit);

core::Result<void> write_vector_output(int fd, const std::filesystem::path& staged_path,
                                       std::span<const std::uint8_t> bytes, const core::JobContext& context);

core::Result<std::vector<std::uint8_t>> read_staged_vector_output(int fd, const std::filesystem::path& path,
                                                                  std::uint64_t limit);

// The same from the file's start, as the validators read a staged output.
core::Result<std::vector<std::uint8_t>> reread_staged_vector_output(int fd, const std::filesystem::path& path,
                                                                    std::uint64_t limit);

}  // namespace quorvanta::engines::vector
