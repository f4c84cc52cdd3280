// The error a job ends with when a defect interrupted it: which source was
// being converted and what had already been published. Pure function.
#pragma once

#include <filesystem>
#include <span>

#include "core/error/error.h"

namespace quorvanta::core {

// ValidationFailed "convert file" at `source`, with a detail that names the
// source's file name and says how many outputs were saved.
Error defect_error(const std::filesystem::path& source, std::span<const std::filesystem::path> published);

}  // namespace quorvanta::core
