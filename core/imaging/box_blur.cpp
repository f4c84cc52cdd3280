#include "core/imaging/box_blur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/imaging/row_bands.h"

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

namespace quorvanta::core {

std::array<std::uint32_t, 3> three_box_radii(float sigma) {
  const float ideal = std::sqrt(4.0F * sigma * sigma + 1.0F);
  const float floored = std::floor(ideal);
  std::uint32_t f = 0;
  if (floored >= 4294967295.0F) {
    f = 4294967295U;
  } else if (floored > 0) {
    f = static_cast<std::uint32_t>(floored);
  }
  const std::uint32_t wl = (f > 0 ? f - 1 : 0) | 1U;
  const std::uint32_t wu = wl + 2;
  const auto wlf = static_cast<float>(wl);
  const float m_ideal = (12.0F * sigma * sigma - 3.0F * wlf * wlf - 12.0F * wlf - 9.0F) / (-4.0F * wlf - 4.0F);
  const float m_rounded = std::round(m_ideal);
  const std::uint32_t m = !(m_rounded > 0) ? 0 : (m_rounded >= 3 ? 3 : static_cast<std::uint32_t>(m_rounded));
  std::array<std::uint32_t, 3> radii{};
  for (std::uint32_t i = 0; i < 3; ++i) radii[i] = (i < m ? wl : wu) / 2;
  return radii;
}

namespace {

// Horizontal pass over the rows [y0, y1), values -> scratch, one running sum
// per channel. `stop()` runs before every 64th row (counted from y0); true
// ends the pass.
template <std::uint32_t C, class Stop>
bool fading_rows(const float* values, float* scratch, std::uint32_t width, std::uint32_t y0, std::uint32_t y1,
                 std::uint32_t r, const Stop& stop) {
  const std::size_t stride = std::size_t{width} * C;
  const float scale = 1.0F / static_cast<float>(2 * std::uint64_t{r} + 1);
  const std::uint64_t w = width;
  for (std::uint32_t y = y0; y < y1; ++y) {
    if ((y - y0) % 64 == 0 && stop()) return false;
    const float* in = values + stride * y;
    float* out = scratch + stride * y;
    float sum[C] = {};
    const std::uint64_t first = std::min<std::uint64_t>(r, w - 1);
    for (std::uint64_t x = 0; x <= first; ++x) {
      for (std::uint32_t c = 0; c < C; ++c) sum[c] += in[x * C + c];
    }
    for (std::uint64_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < C; ++c) out[x * C + c] = sum[c] * scale;
      if (x >= r) {
        for (std::uint32_t c = 0; c < C; ++c) sum[c] -= in[(x - r) * C + c];
      }
      if (x + r + 1 < w) {
        for (std::uint32_t c = 0; c < C; ++c) sum[c] += in[(x + r + 1) * C + c];
      }
    }
  }
  return true;
}

// fading_rows<1> over four rows at once, `in` and `out` each four rows
// `stride` values apart: four running sums side by side instead of one
// chain of additions, each row's sum taking the same steps as alone.
void fading_four_rows(const float* in, float* out, std::size_t in_stride, std::size_t out_stride, std::uint32_t width,
                      std::uint32_t r) {
  const float scale = 1.0F / static_cast<float>(2 * std::uint64_t{r} + 1);
  const std::uint64_t w = width;
  const float* row[4] = {in, in + in_stride, in + 2 * in_stride, in + 3 * in_stride};
  float* dst[4] = {out, out + out_stride, out + 2 * out_stride, out + 3 * out_stride};
  float sum[4] = {};
  const std::uint64_t first = std::min<std::uint64_t>(r, w - 1);
  for (std::uint64_t x = 0; x <= first; ++x) {
    for (int k = 0; k < 4; ++k) sum[k] += row[k][x];
  }
  for (std::uint64_t x = 0; x < w; ++x) {
    for (int k = 0; k < 4; ++k) dst[k][x] = sum[k] * scale;
    if (x >= r) {
      for (int k = 0; k < 4; ++k) sum[k] -= row[k][x - r];
    }
    if (x + r + 1 < w) {
      for (int k = 0; k < 4; ++k) sum[k] += row[k][x + r + 1];
    }
  }
}

// Vertical pass over the values [i0, i1) of every row into `values`, through
// one accumulator of i1 - i0 values: rows are added from `source` and taken
// out again from `taken(y)` (row y of the source, offset by i0); `keep(y,
// row)` sees each source row that is still to be taken before row y of
// `values` is written. `stop()` as in fading_rows.
template <class Taken, class Keep, class Stop>
bool fading_columns_through(const float* source, float* values, float* acc, std::size_t stride, std::size_t i0,
                            std::size_t i1, std::uint32_t height, std::uint32_t r, const Taken& taken,
                            const Keep& keep, const Stop& stop) {
  const float scale = 1.0F / static_cast<float>(2 * std::uint64_t{r} + 1);
  const std::uint64_t h = height;
  const std::size_t n = i1 - i0;
  std::fill_n(acc, n, 0.0F);
  const std::uint64_t first = std::min<std::uint64_t>(r, h - 1);
  for (std::uint64_t y = 0; y <= first; ++y) {
    const float* row = source + stride * y + i0;
    for (std::size_t i = 0; i < n; ++i) acc[i] += row[i];
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    if (y % 64 == 0 && stop()) return false;
    float* out = values + stride * y + i0;
    if (y + r < h) keep(y, source + stride * y + i0);
    const float* sub = y >= r ? taken(y - r) : nullptr;
    const float* add = y + r + 1 < h ? source + stride * (y + r + 1) + i0 : nullptr;
    if (sub != nullptr && add != nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = acc[i] * scale;
        acc[i] += add[i] - sub[i];
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) out[i] = acc[i] * scale;
      if (sub != nullptr) {
        for (std::size_t i = 0; i < n; ++i) acc[i] -= sub[i];
      }
      if (add != nullptr) {
        for (std::size_t i = 0; i < n; ++i) acc[i] += add[i];
      }
    }
  }
  return true;
}

// Scratch -> values.
template <class Stop>
bool fading_columns(const float* scratch, float* values, float* acc, std::size_t stride, std::size_t i0,
                    std::size_t i1, std::uint32_t height, std::uint32_t r, const Stop& stop) {
  return fading_columns_through(
      scratch, values, acc, stride, i0, i1, height, r, [&](std::uint64_t y) { return scratch + stride * y + i0; },
      [](std::uint64_t, const float*) {}, stop);
}

// The values as their own source: each row is kept in `ring` (slots rows of
// i1 - i0 values) before it is overwritten, for the step r rows later that
// takes it out of the sum again. The same values in the same order as
// through a scratch copy of the whole picture.
template <class Stop>
bool fading_columns_in_place(float* values, float* acc, float* ring, std::size_t slots, std::size_t stride,
                             std::size_t i0, std::size_t i1, std::uint32_t height, std::uint32_t r,
                             const Stop& stop) {
  const std::size_t n = i1 - i0;
  return fading_columns_through(
      values, values, acc, stride, i0, i1, height, r, [&](std::uint64_t y) { return ring + (y % slots) * n; },
      [&](std::uint64_t y, const float* row) { std::copy_n(row, n, ring + (y % slots) * n); }, stop);
}

Error unsupported_channels() {
  return error_new(ErrorKind::InvalidOptions, "blur image", {}, "unsupported channel count");
}

}  // namespace

Result<void> three_box_blur_fading(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels, float sigma, const std::function<Result<void>()>& hook) {
  if (hook) QV_TRY(hook());
  if (width == 0 || height == 0 || channels == 0) return {};
  const std::size_t stride = std::size_t{width} * channels;
  std::vector<float> scratch(values.size());
  std::vector<float> accumulator(stride);
  std::optional<Error> failure;
  const auto stop = [&] {
    if (!hook) return false;
    auto checked = hook();
    if (checked) return false;
    failure = std::move(checked.error());
    return true;
  };
  for (const std::uint32_t r : three_box_radii(sigma)) {
    if (hook) QV_TRY(hook());
    if (r == 0) continue;
    bool done = false;
    if (channels == 1) {
      done = fading_rows<1>(values.data(), scratch.data(), width, 0, height, r, stop);
    } else if (channels == 4) {
      done = fading_rows<4>(values.data(), scratch.data(), width, 0, height, r, stop);
    } else {
      return std::unexpected(unsupported_channels());
    }
    if (!done) return std::unexpected(std::move(*failure));
    if (hook) QV_TRY(hook());
    if (!fading_columns(scratch.data(), values.data(), accumulator.data(), stride, 0, stride, height, r, stop)) {
      return std::unexpected(std::move(*failure));
    }
  }
  return {};
}

Result<void> three_box_blur_fading_in_bands(std::span<float> values, std::uint32_t width, std::uint32_t height,
                                            std::uint32_t channels, float sigma,
                                            const std::function<Result<void>()>& hook, std::uint32_t threads) {
  if (hook) QV_TRY(hook());
  if (width == 0 || height == 0 || channels == 0) return {};
  if (channels != 1 && channels != 4) return std::unexpected(unsupported_channels());
  const std::size_t stride = std::size_t{width} * channels;
  // No picture-sized scratch: the rows pass reads a copy of each row, the
  // columns pass keeps the rows it still has to take out of its sums.
  for (const std::uint32_t r : three_box_radii(sigma)) {
    if (hook) QV_TRY(hook());
    if (r == 0) continue;
    QV_TRY(in_bands(height, threads, hook, [&](std::uint32_t y0, std::uint32_t y1, const auto& keep_going) {
      std::vector<float> source(stride * 4);
      const auto never = [] { return false; };
      for (std::uint32_t y = y0; y < y1;) {
        if ((y - y0) % 64 == 0 && !keep_going()) return;
        float* row = values.data() + stride * y;
        if (channels == 1 && y1 - y >= 4) {
          // Four rows a step; 64 is a multiple of four, so the checks fall as before.
          std::copy_n(row, stride * 4, source.data());
          fading_four_rows(source.data(), row, stride, stride, width, r);
          y += 4;
          continue;
        }
        std::copy_n(row, stride, source.data());
        if (channels == 1) {
          fading_rows<1>(source.data(), row, width, 0, 1, r, never);
        } else {
          fading_rows<4>(source.data(), row, width, 0, 1, r, never);
        }
        ++y;
      }
    }));
    if (hook) QV_TRY(hook());
    // Bands of whole pixels across the row, each with its own accumulator.
    const std::size_t slots = std::min<std::size_t>(std::size_t{r} + 1, height);
    QV_TRY(in_bands(width, threads, hook, [&](std::uint32_t x0, std::uint32_t x1, const auto& keep_going) {
      const std::size_t n = std::size_t{x1 - x0} * channels;
      std::vector<float> accumulator(n);
      std::vector<float> ring(slots * n);
      const auto stop = [&] { return !keep_going(); };
      fading_columns_in_place(values.data(), accumulator.data(), ring.data(), slots, stride, std::size_t{x0} * channels,
                              std::size_t{x1} * channels, height, r, stop);
    }));
  }
  return {};
}

}  // namespace quorvanta::core
