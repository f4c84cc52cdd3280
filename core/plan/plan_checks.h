// Checks that operation planning and conversion planning share: the size
// bound of an input by its operation's domain, the limits, and the status of
// a destination folder. Pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/job/limits.h"

namespace quorvanta::core {

struct SizeBound {
  std::string_view name;  // "max_input_bytes", ...
  std::uint64_t bytes;
};

// media -> max_stream_input_bytes, archives -> max_archive_input_bytes,
// everything else -> max_input_bytes.
SizeBound size_bound_for_domain(const IntakeLimits& limits, std::uint8_t domain);

bool limits_are_positive(const IntakeLimits& limits);

// The folder's status, links followed: it must exist and be a folder.
Result<void> check_destination_folder(const std::filesystem::path& folder);

// The parent folder of a path, or none for the file-system root.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace quorvanta::core
