#include "core/imaging/box_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvanta::core {

std::array<std::uint32_t, 3> three_box_widths(double sigma) {
  constexpr double n = 3;
  if (!(sigma > 0) || !std::isfinite(sigma)) return {1, 1, 1};
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  auto lower = static_cast<std::int64_t>(std::floor(std::min(ideal, 1e9)));
  if (lower % 2 == 0) --lower;
  lower = std::max<std::int64_t>(lower, 1);
  const auto wl = static_cast<double>(lower);
  const double m_ideal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
  const auto m = static_cast<std::int64_t>(std::round(m_ideal));
  std::array<std::uint32_t, 3> widths{};
  for (std::int64_t i = 0; i < 3; ++i) widths[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i < m ? lower : lower + 2);
  return widths;
}

namespace {

// One horizontal box pass of radius r over every row, through a running sum.
Result<void> box_rows(std::span<float> pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                      std::int64_t r, const std::function<Result<void>()>& row_check) {
  const std::size_t stride = std::size_t{width} * channels;
  std::vector<float> source(stride);
  std::vector<double> sum(channels);
  const double scale = 1.0 / static_cast<double>(2 * r + 1);
  const std::int64_t last = static_cast<std::int64_t>(width) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (row_check) QV_TRY(row_check());
    float* row = pixels.data() + stride * y;
    std::copy_n(row, stride, source.data());
    const auto at = [&](std::int64_t x, std::uint32_t c) {
      return static_cast<double>(source[static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, last)) * channels + c]);
    };
    for (std::uint32_t c = 0; c < channels; ++c) {
      double s = 0;
      for (std::int64_t x = -r; x <= r; ++x) s += at(x, c);
      sum[c] = s;
    }
    for (std::int64_t x = 0; x <= last; ++x) {
      float* out = row + static_cast<std::size_t>(x) * channels;
      for (std::uint32_t c = 0; c < channels; ++c) {
        out[c] = static_cast<float>(sum[c] * scale);
        sum[c] += at(x + r + 1, c) - at(x - r, c);
      }
    }
  }
  return {};
}

// One vertical box pass: a running sum of whole rows, so the inner loop runs
// along contiguous memory.
Result<void> box_columns(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                         std::uint32_t channels, std::int64_t r, std::vector<float>& source,
                         const std::function<Result<void>()>& row_check) {
  const std::size_t stride = std::size_t{width} * channels;
  std::copy(pixels.begin(), pixels.end(), source.begin());
  std::vector<double> sum(stride, 0.0);
  const double scale = 1.0 / static_cast<double>(2 * r + 1);
  const std::int64_t last = static_cast<std::int64_t>(height) - 1;
  const auto row_of = [&](std::int64_t y) {
    return source.data() + stride * static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, last));
  };
  for (std::int64_t y = -r; y <= r; ++y) {
    const float* src = row_of(y);
    for (std::size_t i = 0; i < stride; ++i) sum[i] += src[i];
  }
  for (std::int64_t y = 0; y <= last; ++y) {
    if (row_check) QV_TRY(row_check());
    float* out = pixels.data() + stride * static_cast<std::size_t>(y);
    const float* add = row_of(y + r + 1);
    const float* sub = row_of(y - r);
    for (std::size_t i = 0; i < stride; ++i) {
      out[i] = static_cast<float>(sum[i] * scale);
      sum[i] += static_cast<double>(add[i]) - static_cast<double>(sub[i]);
    }
  }
  return {};
}

}  // namespace

Result<void> three_box_blur(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                            std::uint32_t channels, double sigma, const std::function<Result<void>()>& row_check) {
  if (width == 0 || height == 0 || channels == 0) return {};
  std::vector<float> source(pixels.size());
  for (const std::uint32_t box : three_box_widths(sigma)) {
    const std::int64_t r = (static_cast<std::int64_t>(box) - 1) / 2;
    if (r == 0) continue;
    QV_TRY(box_rows(pixels, width, height, channels, r, row_check));
    QV_TRY(box_columns(pixels, width, height, channels, r, source, row_check));
  }
  return {};
}

}  // namespace quorvanta::core
