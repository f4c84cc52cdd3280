// The one Lanczos-3 resampler: per-output tap lists and a separable resize
// of an image in its own layout (alpha layouts are filtered premultiplied).
// Crop, fit, collage, the magnifier and the duplicate finders share it.
//
// Thread-safety: pure functions; resample_lanczos3 splits its rows over a few
// worker threads of its own and joins them before it returns.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/cancel_flag.h"

namespace quorvanta::core {

struct ResampleTap {
  std::uint32_t index = 0;  // source index
  float weight = 0;
  bool operator==(const ResampleTap&) const = default;
};

// One tap list per output index. With ratio = source / output, scale
// s = max(ratio, 1) and support 3s, output j is centred at (j + 0.5) * ratio
// and takes the source indices from max(0, floor(centre - 3s)) up to
// min(source, ceil(centre + 3s)) (exclusive), weighted by the Lanczos-3
// kernel at (i + 0.5 - centre) / s and normalised in 32-bit floats. An empty
// range gives no lists. Cancellation is looked at every 64th output index
// (Cancelled "convert image colors", "cancellation requested").
Result<std::vector<std::vector<ResampleTap>>> resample_weights_lanczos3(std::uint32_t source_length,
                                                                        std::uint32_t output_length,
                                                                        const CancelFlag& cancel);

// The image resampled to width x height in the same layout, in 32-bit
// floats: each output row is filtered down the columns into one row of the
// source's width, then along it; 8- and 16-bit samples are rounded and
// clamped back, float samples kept as filtered. Alpha layouts are filtered
// premultiplied and divided back (a pixel left with no alpha gets colour 0).
// A zero width or height is InvalidOptions "resample image".
Result<PixelImage> resample_lanczos3(const PixelImage& image, std::uint32_t width, std::uint32_t height,
                                     const CancelFlag& cancel);

}  // namespace quorvanta::core
