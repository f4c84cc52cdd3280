// The fast Gaussian approximation: three successive box blurs whose widths
// follow the usual rule for matching a Gaussian of standard deviation σ, over
// interleaved float channels with samples beyond the edges clamped to the
// edge value. Its cost does not grow with σ, which is what redaction and the
// padded backgrounds want for large radii.
//
// Thread-safety: pure; runs on the calling thread, except the banded fading
// blur, whose bands run on short-lived threads of its own (row_bands.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "core/error/result.h"

namespace quorvanta::core {

// The three odd box widths for σ (each at least 1).
std::array<std::uint32_t, 3> three_box_widths(double sigma);

// Blurs `pixels` (width × height × channels floats) in place. `row_check`
// runs before every row of each pass; its failure (a deadline or a
// cancellation) stops the blur and is returned.
Result<void> three_box_blur(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                            std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check);

// The box radii of the same approximation computed in 32-bit floats, with
// the count of narrow boxes kept within 0..3: the backdrop's shadow margin
// and its blurs must agree on them exactly.
std::array<std::uint32_t, 3> three_box_radii(float sigma);

// The backdrop's variant: samples outside the image count as 0 and every
// box divides by its full width 2r + 1, so values fade towards 0 at the
// borders. `hook` runs first, before each box, between its two passes and
// every 64 rows of each pass; its failure stops the blur. Radii of 0 change
// nothing.
Result<void> three_box_blur_fading(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels, float sigma, const std::function<Result<void>()>& hook);

// The same blur, value for value, with each pass in up to `threads` bands
// (rows, then columns), in place: besides the values it holds only a row
// per band and, per band of columns, the r + 1 rows its sums still take out. `hook` runs on the calling thread only: first,
// before each box, between its two passes and every 64 rows of the calling
// thread's band; its failure stops every band.
Result<void> three_box_blur_fading_in_bands(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t channels, float sigma,
                                            const std::function<Result<void>()>& hook, std::uint32_t threads);

}  // namespace quorvanta::core
