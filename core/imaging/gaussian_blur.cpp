#include "core/imaging/gaussian_blur.h"

#include <algorithm>
#include <cmath>

namespace quorvanta::core {

std::vector<float> gaussian_kernel(double sigma) {
  if (!(sigma > 0)) return {1.0F};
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
                           std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check) {
  const std::vector<float> kernel = gaussian_kernel(sigma);
  return gaussian_blur_with_kernel(pixels, width, height, channels, kernel, row_check);
}

Result<void> gaussian_blur_with_kernel(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t channels, std::span<const float> kernel,
                                       const std::function<Result<void>()>& row_check) {
  if (kernel.size() == 1 || width == 0 || height == 0) return {};
  const auto radius = static_cast<std::int64_t>(kernel.size() / 2);
  const std::size_t stride = std::size_t{width} * channels;
  // Horizontal pass through a padded copy of each row.
  std::vector<float> padded((std::size_t{width} + 2 * static_cast<std::size_t>(radius)) * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (row_check) QV_TRY(row_check());
    float* row = pixels.data() + stride * y;
    for (std::int64_t x = -radius; x < static_cast<std::int64_t>(width) + radius; ++x) {
      const std::int64_t sx = std::clamp<std::int64_t>(x, 0, width - 1);
      std::copy_n(row + static_cast<std::size_t>(sx) * channels, channels,
                  padded.data() + static_cast<std::size_t>(x + radius) * channels);
    }
    std::fill(row, row + stride, 0.0F);
    for (std::size_t k = 0; k < kernel.size(); ++k) {
      const float w = kernel[k];
      const float* src = padded.data() + k * channels;
      for (std::size_t i = 0; i < stride; ++i) row[i] += w * src[i];
    }
  }
  // Vertical pass: each output row sums whole source rows (clamped at the
  // edges), so the inner loop runs along contiguous memory.
  std::vector<float> column_source(pixels.begin(), pixels.end());
  for (std::uint32_t y = 0; y < height; ++y) {
    if (row_check) QV_TRY(row_check());
    float* out = pixels.data() + stride * y;
    std::fill(out, out + stride, 0.0F);
    for (std::size_t k = 0; k < kernel.size(); ++k) {
      const std::int64_t sy = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + static_cast<std::int64_t>(k) - radius,
                                                       0, height - 1);
      const float w = kernel[k];
      const float* src = column_source.data() + stride * static_cast<std::size_t>(sy);
      for (std::size_t i = 0; i < stride; ++i) out[i] += w * src[i];
    }
  }
  return {};
}

}  // namespace quorvanta::core
