// Simple RGBA8 resizes: a triangle (bilinear) filter that widens with the
// reduction, so that a downscale averages every source pixel it covers, and
// nearest-neighbour sampling. Pure functions; safe on any thread.
#pragma once

#include <cstdint>

#include "core/imaging/pixel_image.h"

namespace quorvanta::core {

// `rgba8` must be Rgba8 with both sides at least 1; so must the new size.
// Channels are filtered as stored (straight alpha).
PixelImage triangle_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height);
// The same resize, byte for byte, with each pass in up to `threads` bands of
// rows on short-lived threads of its own (row_bands.h).
PixelImage triangle_resize_in_bands(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t threads);

// Source pixel floor((x + 0.5) × source width ÷ width), likewise for rows.
PixelImage nearest_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::core
