// Banded encoding: an image of a megapixel or more is cut into bands of rows
// that up to four worker threads compress at once, each into memory, while
// the calling thread writes the finished bands in order. JPEG joins its bands
// with restart markers, PNG with flushed deflate blocks of one zlib stream.
//
// Thread-safety: run_bands calls `compress` on its workers, for distinct
// bands at once, and `write` on the calling thread; everything `compress`
// wrote for a band is visible to `write` for that band.
#pragma once

#include <cstdint>
#include <functional>

#include "core/error/result.h"

namespace quorvanta::core {

// Images from this many pixels up are encoded in bands.
inline constexpr std::uint64_t kBandedPixels = 1U << 20;
inline constexpr std::uint32_t kMaxBandThreads = 4;
// Bands compressed but not yet written, at most: two per worker.
inline constexpr std::uint32_t kMaxBandsInFlight = 2 * kMaxBandThreads;

// The workers run_bands starts: the available cores, at most four.
std::uint32_t band_threads();

// Compresses bands [0, count) on band_threads() workers, at most two per
// worker ahead of the band written next, and writes each in order. Stops at
// the first failure in band order (of `compress` or `write`) and returns it;
// bands not started by then are not compressed.
Result<void> run_bands(std::uint32_t count, const std::function<Result<void>(std::uint32_t)>& compress,
                       const std::function<Result<void>(std::uint32_t)>& write);

// The bands of a PNG image: rows of about 512 KiB of samples each (at
// least one row), or none (count 0) when it is deflated as one stream.
struct PngBandPlan {
  std::uint32_t rows = 0;
  std::uint32_t count = 0;
};
PngBandPlan plan_png_bands(std::uint32_t width, std::uint32_t height, std::uint64_t pixel_bytes);

// The most memory the bands of `plan` hold at once beyond the pixels: the
// compressed bands in flight (each within deflate's bound) and every
// worker's deflate state and rows.
std::uint64_t png_bands_bytes(const PngBandPlan& plan, std::uint32_t width, std::uint64_t pixel_bytes);

}  // namespace quorvanta::core
