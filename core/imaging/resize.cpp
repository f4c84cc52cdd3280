/*
 * Resizes RGBA8 images, either with a triangle filter or by copying the nearest source pixel. The
 * triangle path first works out the source samples and weights for each output column and row. It
 * then filters horizontally into a float buffer of output width and source height, and vertically
 * from that buffer into bytes. Rounding happens once, at the end, so the two passes don't add up
 * rounding errors. Both paths step four bytes per pixel without looking at the layout, so callers
 * must pass RGBA8.
 */
#include "core/imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/imaging/row_bands.h"

namespace quorvanta::core {

namespace {

// For every output position along one axis: the first source index and the
// normalised weights of the source samples it takes.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // count[i] weights per position, concatenated
  // Where position i's run begins in weights; runs differ in length because those near an edge are
  // cut short.
  std::vector<std::size_t> offset;
};

// Shrinking widens the kernel to cover the skipped pixels, while enlarging keeps a half width of 1
// and so blends neighbours. From 4 to 2, position 0 has its centre at 1.0 and support 2: sources
// 0, 1 and 2 weigh 0.75, 0.75 and 0.25, which divided by 1.75 give about 0.43, 0.43 and 0.14.
Taps triangle_taps(std::uint32_t source, std::uint32_t target) {
  Taps taps;
  const double scale = static_cast<double>(source) / target;
  const double support = std::max(1.0, scale);  // the kernel's half width in source pixels
  taps.first.resize(target);
  taps.count.resize(target);
  taps.offset.resize(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // Samples beyond the image are dropped, not repeated; the division by total below makes up for
    // their weight, so edges don't darken.
    const std::int64_t from = std::max<std::int64_t>(0, lo);
    const std::int64_t to = std::min<std::int64_t>(source, hi);
    taps.first[i] = static_cast<std::uint32_t>(from);
    taps.offset[i] = taps.weights.size();
    double total = 0;
    const std::size_t start = taps.weights.size();
    for (std::int64_t s = from; s < to; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / support));
      taps.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      // Only when the kernel misses every centre: take the nearest pixel.
      taps.weights.resize(start);
      taps.first[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, source - 1));
      taps.weights.push_back(1.0F);
      total = 1;
    }
    for (std::size_t k = start; k < taps.weights.size(); ++k) taps.weights[k] = static_cast<float>(taps.weights[k] / total);
    taps.count[i] = static_cast<std::uint32_t>(taps.weights.size() - start);
  }
  return taps;
}

// A weighted sum of bytes (never negative) as the nearest byte, halves away
// from zero as std::lround rounds them: the fraction of a float is exact.
std::uint8_t nearest_byte(float v) {
  // Written as a negated test so that NaN also gives 0 and never reaches the integer cast.
  if (!(v > 0.0F)) return 0;
  // Float weights may sum to slightly over 1, so a white area can land just above 255.
  if (!(v < 255.0F)) return 255;
  const auto whole = static_cast<std::uint32_t>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5F ? 1U : 0U));
}

}  // namespace

PixelImage triangle_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height) {
  return triangle_resize_in_bands(rgba8, width, height, 1);
}

PixelImage triangle_resize_in_bands(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t threads) {
  const std::uint32_t sw = rgba8.width, sh = rgba8.height;
  const std::vector<std::uint8_t>& src = rgba8.bytes();
  const Taps horizontal = triangle_taps(sw, width);
  const Taps vertical = triangle_taps(sh, height);
  // Horizontal pass into floats (every value written), then the vertical
  // pass into bytes.
  const std::size_t row_floats = std::size_t{width} * 4;
  // Left uninitialised, so the horizontal pass must fill all sh rows before the vertical pass
  // reads them.
  const auto middle = std::make_unique_for_overwrite<float[]>(row_floats * sh);
  (void)in_bands(sh, threads, {}, [&](std::uint32_t first, std::uint32_t last, const auto&) {
    // Bands share the taps read-only and write only their own rows, so they need no locking.
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint8_t* row = src.data() + std::size_t{y} * sw * 4;
      float* out = middle.get() + std::size_t{y} * row_floats;
      for (std::uint32_t x = 0; x < width; ++x) {
        float acc[4] = {0, 0, 0, 0};
        const float* w = horizontal.weights.data() + horizontal.offset[x];
        const std::uint8_t* p = row + std::size_t{horizontal.first[x]} * 4;
        for (std::uint32_t k = 0; k < horizontal.count[x]; ++k, p += 4) {
          for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
        }
        for (int c = 0; c < 4; ++c) out[std::size_t{x} * 4 + c] = acc[c];
      }
    }
  });
  PixelImage result = PixelImage::blank(PixelLayout::Rgba8, width, height);
  std::vector<std::uint8_t>& dst = result.bytes();
  (void)in_bands(height, threads, {}, [&](std::uint32_t first, std::uint32_t last, const auto&) {
    // Each band has its own accumulator, reused from row to row and therefore cleared for each
    // one.
    std::vector<float> acc(row_floats);
    for (std::uint32_t y = first; y < last; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0F);
      const float* w = vertical.weights.data() + vertical.offset[y];
      for (std::uint32_t k = 0; k < vertical.count[y]; ++k) {
        const float* row = middle.get() + std::size_t{vertical.first[y] + k} * row_floats;
        for (std::size_t i = 0; i < row_floats; ++i) acc[i] += w[k] * row[i];
      }
      std::uint8_t* out = dst.data() + std::size_t{y} * row_floats;
      for (std::size_t i = 0; i < row_floats; ++i) out[i] = nearest_byte(acc[i]);
    }
  });
  return result;
}

PixelImage nearest_resize(const PixelImage& rgba8, std::uint32_t width, std::uint32_t height) {
  PixelImage result = PixelImage::blank(PixelLayout::Rgba8, width, height);
  const std::vector<std::uint8_t>& src = rgba8.bytes();
  std::vector<std::uint8_t>& dst = result.bytes();
  for (std::uint32_t y = 0; y < height; ++y) {
    // The output pixel's centre, (y + 0.5) * source / target, in whole numbers by doubling both
    // sides. From 10 rows to 3 it picks rows 1, 5 and 8. The product is taken in 64 bits because
    // it can outgrow 32.
    const auto sy = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        rgba8.height - 1, (std::uint64_t{y} * 2 + 1) * rgba8.height / (std::uint64_t{height} * 2)));
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          rgba8.width - 1, (std::uint64_t{x} * 2 + 1) * rgba8.width / (std::uint64_t{width} * 2)));
      std::copy_n(src.data() + (std::size_t{sy} * rgba8.width + sx) * 4, 4,
                  dst.data() + (std::size_t{y} * width + x) * 4);
    }
  }
  return result;
}

}  // namespace quorvanta::core
