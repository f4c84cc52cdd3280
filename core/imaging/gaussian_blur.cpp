/*
 * Builds normalised Gaussian weights and convolves interleaved float images with them, first along
 * rows, then along columns. Both passes share their rows out through in_bands and reduce to
 * sum_weighted_rows, which takes one input pointer per tap. In the horizontal pass those pointers
 * are shifted views of one padded row; in the vertical pass they are whole image rows. The
 * vertical pass reads a copy taken after the horizontal pass has returned, so it sees only
 * finished rows.
 */
#include "core/imaging/gaussian_blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "core/imaging/row_bands.h"

namespace quorvanta::core {

std::vector<float> gaussian_kernel(double sigma) {
  // Written as a negation so that a NaN sigma also gives the single weight 1.
  if (!(sigma > 0)) return {1.0F};
  // Sigma 1 gives radius 3 and 7 weights; sigma 0.5 gives ceil(1.5) = 2 and 5 weights.
  const auto radius = static_cast<std::int64_t>(std::ceil(3 * sigma));
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (std::int64_t i = -radius; i <= radius; ++i) {
    const double w = std::exp(-static_cast<double>(i * i) / (2 * sigma * sigma));
    weights[static_cast<std::size_t>(i + radius)] = w;
    sum += w;
  }
  std::vector<float> kernel(weights.size());
  for (std::size_t i = 0; i < weights.size(); ++i) kernel[i] = static_cast<float>(weights[i] / sum);
  return kernel;
}

std::vector<float> gaussian_kernel_taps(double sigma, std::uint32_t taps) {
  if (!(sigma > 0) || taps <= 1) return {1.0F};
  // The division drops the remainder: 5 taps give radius 2 and 5 weights, but 4 taps would give 5
  // weights as well, so `taps` must be odd for the count to hold.
  const std::int64_t radius = static_cast<std::int64_t>(taps / 2);
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (std::int64_t i = -radius; i <= radius; ++i) {
    const double w = std::exp(-static_cast<double>(i * i) / (2 * sigma * sigma));
    weights[static_cast<std::size_t>(i + radius)] = w;
    sum += w;
  }
  std::vector<float> kernel(weights.size());
  for (std::size_t i = 0; i < weights.size(); ++i) kernel[i] = static_cast<float>(weights[i] / sum);
  return kernel;
}

Result<void> gaussian_blur(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                           std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check,
                           std::uint32_t threads) {
  const std::vector<float> kernel = gaussian_kernel(sigma);
  return gaussian_blur_with_kernel(pixels, width, height, channels, kernel, row_check, threads);
}

// Eight lanes at a time (two SSE registers, or one AVX register where the
// processor has it; the same multiplies and adds).
__attribute__((target_clones("avx2", "default"))) void sum_weighted_rows(const float* const* rows,
                                                                          const float* weights, std::size_t n,
                                                                          float* out, std::size_t floats) {
  using Float8 = float __attribute__((vector_size(32)));
  std::size_t i = 0;
  // Blocks of 32 floats, four vectors of eight; 100 floats make three blocks and leave 4 to the
  // scalar loop. The memcpy calls let rows and `out` have any float alignment.
  for (; i + 32 <= floats; i += 32) {
    Float8 sum[4] = {};
    for (std::size_t k = 0; k < n; ++k) {
      const float* in = rows[k] + i;
      for (std::size_t v = 0; v < 4; ++v) {
        Float8 x;
        std::memcpy(&x, in + v * 8, sizeof x);
        sum[v] += weights[k] * x;
      }
    }
    std::memcpy(out + i, sum, sizeof sum);
  }
  for (; i < floats; ++i) {
    float sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += weights[k] * rows[k][i];
    out[i] = sum;
  }
}

Result<void> gaussian_blur_with_kernel(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t channels, std::span<const float> kernel,
                                       const std::function<Result<void>()>& row_check, std::uint32_t threads) {
  // A single weight leaves the pixels as they are, and row_check does not run. Past this line
  // width - 1 and height - 1 cannot wrap.
  if (kernel.size() == 1 || width == 0 || height == 0) return {};
  const auto radius = static_cast<std::int64_t>(kernel.size() / 2);
  const std::size_t stride = std::size_t{width} * channels;
  // Horizontal pass through a padded copy of each row.
  QV_TRY(in_bands(height, threads, row_check, [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    // Allocated inside the band function, so bands never share a scratch row.
    std::vector<float> padded((std::size_t{width} + 2 * static_cast<std::size_t>(radius)) * channels);
    std::vector<const float*> rows(kernel.size());
    // Tap k starts k pixels into the padded row. With radius 3 and 4 channels, tap 3 starts at
    // float 12, which is the row's own pixel 0, so the kernel is centred.
    for (std::size_t k = 0; k < kernel.size(); ++k) rows[k] = padded.data() + k * channels;
    for (std::uint32_t y = first; y < last; ++y) {
      if (!keep_going()) return;
      float* row = pixels.data() + stride * y;
      for (std::int64_t x = -radius; x < static_cast<std::int64_t>(width) + radius; ++x) {
        // With width 5 and radius 3, x runs from -3 to 7: -3 to -1 take pixel 0 and 5 to 7 take
        // pixel 4.
        const std::int64_t sx = std::clamp<std::int64_t>(x, 0, width - 1);
        std::copy_n(row + static_cast<std::size_t>(sx) * channels, channels,
                    padded.data() + static_cast<std::size_t>(x + radius) * channels);
      }
      sum_weighted_rows(rows.data(), kernel.data(), kernel.size(), row, stride);
    }
  }));
  // Vertical pass: each output row sums whole source rows (clamped at the
  // edges), so the inner loop runs along contiguous memory.
  const std::vector<float> column_source(pixels.begin(), pixels.end());
  return in_bands(height, threads, row_check, [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    std::vector<const float*> rows(kernel.size());
    for (std::uint32_t y = first; y < last; ++y) {
      if (!keep_going()) return;
      for (std::size_t k = 0; k < kernel.size(); ++k) {
        // For y = 0 and radius 3, taps 0 to 3 all point at row 0 and taps 4 to 6 at rows 1 to 3,
        // if the image has them.
        const std::int64_t sy = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(y) + static_cast<std::int64_t>(k) - radius, 0, height - 1);
        rows[k] = column_source.data() + stride * static_cast<std::size_t>(sy);
      }
      // Reads only the copy and writes only row y, so neither earlier output nor another band can
      // change the sums.
      sum_weighted_rows(rows.data(), kernel.data(), kernel.size(), pixels.data() + stride * y, stride);
    }
  });
}

}  // namespace quorvanta::core
