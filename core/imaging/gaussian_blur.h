// A separable Gaussian blur over interleaved float channels: kernel radius
// ceil(3σ), weights normalised to 1, samples beyond the edges clamped to the
// edge value. Colour adjustment softens and sharpens with it.
//
// Thread-safety: pure. It runs on the calling thread unless asked for more
// threads, which it starts and joins before it returns.
#pragma once

#include <cstddef>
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
//
// With `threads` above 1 the rows of each pass are shared out in that many
// bands, the first on the calling thread; `row_check` then runs on the
// calling thread only, before each row of its own band, and its failure
// stops the other bands at their next row. The result is the same to the
// bit for any thread count.
Result<void> gaussian_blur(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                           std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check,
                           std::uint32_t threads = 1);

// out[i] = Σ weights[k] · rows[k][i] for i below `floats`, the n taps added
// in order of k to a sum that starts at 0: the same bytes as adding one
// weighted row at a time into `out`, with the partial sums kept in
// registers. Both passes of the blur and the fit resampler's vertical pass
// sum this way.
void sum_weighted_rows(const float* const* rows, const float* weights, std::size_t n, float* out, std::size_t floats);

// The normalised kernel of σ with exactly `taps` weights (an odd count).
std::vector<float> gaussian_kernel_taps(double sigma, std::uint32_t taps);

// The same blur with a given normalised kernel of odd length.
Result<void> gaussian_blur_with_kernel(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t channels, std::span<const float> kernel,
                                       const std::function<Result<void>()>& row_check, std::uint32_t threads = 1);

}  // namespace quorvanta::core
