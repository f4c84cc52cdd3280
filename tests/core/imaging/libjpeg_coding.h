// libjpeg's own coding, as the imaging tests' reference: one compressor over
// the whole image, and one decode from top to bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "core/imaging/pixel_image.h"

namespace quorvanta::testing {

// `image` (Rgb8 or L8) coded in one scan at `quality`: an RGB image with the
// luma sampling factors given, restart markers every `restart_rows` rows of
// blocks (0: none).
std::vector<std::uint8_t> libjpeg_compress(const core::PixelImage& image, int quality, int h_samp, int v_samp,
                                           int restart_rows = 0);

// The decoded samples, RGB or grey as coded, one row at a time, at the scale
// 1/scale_denom.
std::vector<std::uint8_t> libjpeg_decompress(const std::vector<std::uint8_t>& bytes, unsigned scale_denom = 1);

}  // namespace quorvanta::testing
