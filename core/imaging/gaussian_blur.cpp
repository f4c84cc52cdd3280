#include "core/imaging/gaussian_blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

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

namespace {

// Runs `band(first, last, keep_going)` over the rows [0, height) in up to
// `threads` bands, the first on the calling thread. `keep_going()` is asked
// before every row: on the calling thread it runs `row_check` (remembering a
// failure), on the others it only reads whether that failed.
template <class Band>
Result<void> in_bands(std::uint32_t height, std::uint32_t threads, const std::function<Result<void>()>& row_check,
                      const Band& band) {
  const std::uint32_t count = std::clamp<std::uint32_t>(threads, 1, std::max<std::uint32_t>(height, 1));
  std::atomic<bool> stopped{false};
  std::optional<Error> failure;
  const auto own = [&] {
    if (!row_check) return true;
    auto checked = row_check();
    if (checked) return true;
    failure = std::move(checked.error());
    stopped.store(true, std::memory_order_relaxed);
    return false;
  };
  const auto other = [&] { return !stopped.load(std::memory_order_relaxed); };
  const auto first_row = [&](std::uint32_t b) {
    return static_cast<std::uint32_t>(std::uint64_t{height} * b / count);
  };
  {
    std::vector<std::jthread> workers;
    std::vector<std::uint32_t> unstarted;
    for (std::uint32_t b = 1; b < count; ++b) {
      try {
        workers.emplace_back([&, b] { band(first_row(b), first_row(b + 1), other); });
      } catch (const std::system_error&) {
        unstarted.push_back(b);  // no thread to spare: the calling thread does it
      }
    }
    band(first_row(0), first_row(1), own);
    for (const std::uint32_t b : unstarted) band(first_row(b), first_row(b + 1), own);
  }
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace

Result<void> gaussian_blur_with_kernel(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t channels, std::span<const float> kernel,
                                       const std::function<Result<void>()>& row_check, std::uint32_t threads) {
  if (kernel.size() == 1 || width == 0 || height == 0) return {};
  const auto radius = static_cast<std::int64_t>(kernel.size() / 2);
  const std::size_t stride = std::size_t{width} * channels;
  // Horizontal pass through a padded copy of each row.
  QV_TRY(in_bands(height, threads, row_check, [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    std::vector<float> padded((std::size_t{width} + 2 * static_cast<std::size_t>(radius)) * channels);
    std::vector<const float*> rows(kernel.size());
    for (std::size_t k = 0; k < kernel.size(); ++k) rows[k] = padded.data() + k * channels;
    for (std::uint32_t y = first; y < last; ++y) {
      if (!keep_going()) return;
      float* row = pixels.data() + stride * y;
      for (std::int64_t x = -radius; x < static_cast<std::int64_t>(width) + radius; ++x) {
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
        const std::int64_t sy = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(y) + static_cast<std::int64_t>(k) - radius, 0, height - 1);
        rows[k] = column_source.data() + stride * static_cast<std::size_t>(sy);
      }
      sum_weighted_rows(rows.data(), kernel.data(), kernel.size(), pixels.data() + stride * y, stride);
    }
  });
}

}  // namespace quorvanta::core
