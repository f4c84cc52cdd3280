// A JPEG without its metadata, segment by segment, its coded picture data
// byte for byte: the JFIF header, the ICC profile (APP2 "ICC_PROFILE"), the
// Adobe marker (APP14, which says how the colours are coded) and every
// table, frame, restart and scan segment are kept; EXIF with its thumbnail
// and XMP (APP1), IPTC (APP13), every other application segment and the
// comments go, and so does anything after the end of the image.
//
// Pure functions over borrowed bytes; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

// What becomes of the EXIF orientation: written again as the one entry of a
// minimal EXIF segment (when it is not 1), or left out with the rest.
enum class JpegOrientationTag : std::uint8_t { Keep, Drop };

// `step` is called before every segment and every 64 KiB of coded data, and
// its error ends the filter. Nothing when the file is not laid out as a
// filter may safely rewrite (a segment past the end, a marker where none may
// stand, EXIF orientations that disagree or do not parse).
Result<std::optional<std::vector<std::uint8_t>>> jpeg_without_metadata(std::span<const std::uint8_t> bytes,
                                                                       JpegOrientationTag orientation,
                                                                       const std::function<Result<void>()>& step);

}  // namespace quorvanta::core
