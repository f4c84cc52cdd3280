// The image-only sniffers of the imaging code: which raster format a stream or
// a descriptor starts with. Stateless; safe on any thread (each call reads its
// own reader or descriptor).
#pragma once

#include <filesystem>

#include "core/error/format_id.h"
#include "core/error/result.h"
#include "core/format/byte_reader.h"

namespace quorvanta::core {

// Reads the first 12 bytes (up to 64 for an ISO-BMFF box, so that HEIC and
// AVIF brands are seen) from `reader`. Fails "sniff input" with the read
// error, or with "unknown image signature".
Result<FormatId> sniff_image_signature(ByteReader& reader, const std::filesystem::path& path);

// The same from the descriptor's current position.
Result<FormatId> sniff_image_file(int fd, const std::filesystem::path& path);

}  // namespace quorvanta::core
