// A separable Gaussian blur over interleaved float channels: kernel radius
// ceil(3σ), weights normalised to 1, samples beyond the edges clamped to the
// edge value. Colour adjustment softens and sharpens with it.
//
// Thread-safety: pure; runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::core {

// The normalised kernel of σ (a single 1 for σ ≤ 0).
std::vector<float> gaussian_kernel(double sigma);

// Blurs `pixels` (width × height × channels floats) in place. `row_check`
// runs before every row of each pass; its failure stops the blur.
Result<void> gaussian_blur(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                           std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check);

// The normalised kernel of σ with exactly `taps` weights (an odd count).
std::vector<float> gaussian_kernel_taps(double sigma, std::uint32_t taps);

// The same blur with a given normalised kernel of odd length.
Result<void> gaussian_blur_with_kernel(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t channels, std::span<const float> kernel,
                                       const std::function<Result<void>()>& row_check);

}  // namespace quorvanta::core
