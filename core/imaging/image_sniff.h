// Recognition of a written image's format by its leading bytes, for read-back
// validation: PNG, JPEG, WebP, TIFF, BMP, GIF and AVIF.
//
// Thread-safety: reads the file with positional reads; safe on distinct files.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

// The format id ("png", "jpg", "webp", "tiff", "bmp", "gif", "avif") of the
// file's signature, or UnsupportedInput "sniff image format".
Result<std::string_view> sniff_written_image(int fd, const std::filesystem::path& path);

}  // namespace quorvanta::core
