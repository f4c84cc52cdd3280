// The least form of intake's path resolution that planning needs: a path
// that begins with "/" is used unchanged, any other is joined to the
// current working directory. Thread-safe.
#pragma once

#include <filesystem>

#include "core/error/result.h"

namespace quorvanta::core {

Result<std::filesystem::path> resolve_input_path(const std::filesystem::path& path);

}  // namespace quorvanta::core
