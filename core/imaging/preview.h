// Image previews: small 8-bit RGBA pictures of an image file for windows and
// engines, decoded within the caller's budgets (JPEG and WebP at a reduced
// size when the codec offers one), oriented, then shrunk by area averaging
// (never enlarged). The working set charged against the allocation budget is
// that of the pixels as decoded, so a reduced decode of a picture too large to
// hold at full size still gives its preview.
//
// Thread-safety: each call is independent; the token may be cancelled from
// another thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/error/format_id.h"
#include "core/error/result.h"
#include "core/imaging/source_decoders.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"

namespace quorvanta::core {

inline constexpr std::size_t kPreviewIccLimit = 1048576;

struct PreviewImage {
  std::vector<std::uint8_t> rgba;  // width x height x 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  IccBytes icc;
  FormatId format{""};
  std::uint32_t source_width = 0;   // after orientation, before scaling
  std::uint32_t source_height = 0;
  // The layout the file's decoder gives its pixels in, when known.
  std::optional<PixelLayout> source_layout{};
};

Result<PreviewImage> decode_preview(const std::filesystem::path& path, std::uint32_t max_side,
                                    const IntakeLimits& limits, const CancelFlag& cancel);

// Takes over `fd` (closed on every return); reads the whole file into memory.
// A file longer than min(input byte limit, allocation limit) is refused.
Result<PreviewImage> decode_preview_desktop(int fd, const std::filesystem::path& path, std::uint32_t max_side,
                                            const IntakeLimits& limits, const JobContext& job);
// The same outside any job (a duplicate scan): only the flag is looked at.
Result<PreviewImage> decode_preview_desktop(int fd, const std::filesystem::path& path, std::uint32_t max_side,
                                            const IntakeLimits& limits, const CancelFlag& cancel);

// Shrinks to fit max_side by area averaging; an image that fits is returned as
// it is. Exposed for the tests and the benchmark.
PixelImage shrink_to_fit(const PixelImage& rgba8, std::uint32_t max_side);

// Shrinks an 8-bit image (RGBA, or any other 8-bit layout, kept) to width x
// height (no larger than it is) by area averaging: each output pixel is the
// mean of the area it covers. From a megapixel up, bands of rows are shrunk
// on up to band_threads() threads, with the same result.
PixelImage area_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::core
