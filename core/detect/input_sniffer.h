// Content detection of a selected path: a regular file through the container
// detector, or a Pages document stored as a package folder.
// Stateless; safe on any thread.
#pragma once

#include <filesystem>

#include "core/error/result.h"
#include "core/format/format_detection.h"

namespace quorvanta::core {

Result<FormatDetection> sniff_input(const std::filesystem::path& path);

}  // namespace quorvanta::core
