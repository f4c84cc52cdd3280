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

// Source pixel floor((x + 0.5) × source width ÷ width), likewise for rows.
PixelImage nearest_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::core
