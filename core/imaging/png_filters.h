// PNG row filters (None, Sub, Up, Average, Paeth), shared by the PNG encoder
// and the PNG optimiser. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quorvanta::core {

inline std::uint8_t png_paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Writes the `n` bytes of row `cur` filtered by `type` (0 to 4; any other
// value is None) to `out`, against the row above it (`prev`, zeros above the
// first row), `bpp` bytes a pixel. Each filter is its own loop without
// branches inside, so that the compiler can run it over many bytes at once.
void png_filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                    std::uint8_t* out);

// The inverse: restores the `n` bytes of `filtered` (filtered by `type`) into
// `out` against the restored row above (`prev`, zeros above the first row).
// `out` must not overlap the other two. False for a type above 4.
bool png_unfilter_row(int type, const std::uint8_t* filtered, const std::uint8_t* prev, std::size_t n,
                      std::size_t bpp, std::uint8_t* out);

}  // namespace quorvanta::core
