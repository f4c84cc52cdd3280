/*
 * Filtering replaces each byte of a PNG row by its difference, modulo 256, from a prediction made
 * of neighbouring bytes, and unfiltering adds the same prediction back. The filter side predicts
 * from the original row, so its bytes are independent of each other. The restore side predicts
 * from bytes it has just written, so it must run left to right. For 3- and 4-byte pixels it goes
 * through SSE2 kernels where available, and otherwise through a scalar loop with the same results.
 */
#include "core/imaging/png_filters.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvanta::core {

void png_filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                    std::uint8_t* out) {
  // The first pixel has no left neighbour, so its bytes are handled apart; the minimum keeps a row
  // shorter than one pixel in bounds.
  const std::size_t lead = std::min(bpp, n);
  switch (type) {
    case 1:
      std::memcpy(out, cur, lead);
      // The cast wraps: 5 after a left byte of 250 is stored as 11, and restoring gives 11 + 250 =
      // 261, which wraps back to 5.
      for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) {
        // The sum is taken as int, so its ninth bit survives the halving: 200 and 101 predict 150.
        out[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
      }
      return;
    case 4:
      // With nothing to the left the Paeth predictor is the byte above.
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - png_paeth_predictor(cur[i - bpp], prev[i], prev[i - bpp]));
      }
      return;
    default: std::memcpy(out, cur, n); return;
  }
}

namespace {

// The left neighbour is read from `out`, not from `f`, because the prediction needs restored
// bytes. Type 0 takes the default copy.
void unfilter_scalar(int type, const std::uint8_t* f, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                     std::uint8_t* out) {
  const std::size_t lead = std::min(bpp, n);
  switch (type) {
    case 1:
      std::memcpy(out, f, lead);
      for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(f[i] + out[i - bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(f[i] + prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(f[i] + (prev[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(f[i] + ((out[i - bpp] + prev[i]) >> 1));
      }
      return;
    case 4:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(f[i] + prev[i]);
      for (std::size_t i = lead; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(f[i] + png_paeth_predictor(out[i - bpp], prev[i], prev[i - bpp]));
      }
      return;
    default: std::memcpy(out, f, n); return;
  }
}

#if defined(__SSE2__)
// Sub, Average and Paeth depend on the pixel to the left, so 3- and 4-byte
// pixels are restored one pixel at a time with all its bytes in 16-bit lanes.
// Loads and stores move exactly the pixel's bytes, never past the row.
template <std::size_t bpp>
__m128i load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  if constexpr (bpp == 4) {
    std::memcpy(&v, p, 4);
  } else {
    // Assembled in a register: a 3-byte copy into memory read back as 4
    // bytes stalls store forwarding on every pixel.
    v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  }
  // Zero-extends each byte to 16 bits, so sums and signed differences of two bytes fit a lane.
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <std::size_t bpp>
void store_pixel(std::uint8_t* p, __m128i lanes) {
  const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  std::memcpy(p, &v, bpp);
}

// SSE2 has no 16-bit absolute value, so this takes the larger of x and -x.
__m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Each mask lane must be all ones or all zeros, as the compares produce.
__m128i select16(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// `n` must be a multiple of `bpp`, since whole pixels are loaded and stored. `prev` is loaded for
// Sub too, so it must be readable for every type.
template <int type, std::size_t bpp>
void unfilter_pixels(const std::uint8_t* f, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  const __m128i bytes = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128();  // the restored pixel to the left
  __m128i c = _mm_setzero_si128();  // the pixel above that one
  for (std::size_t i = 0; i < n; i += bpp) {
    const __m128i x = load_pixel<bpp>(f + i);
    const __m128i b = load_pixel<bpp>(prev + i);
    __m128i predicted;
    if constexpr (type == 1) {
      predicted = a;
    } else if constexpr (type == 3) {
      predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    } else {
      const __m128i pa_signed = _mm_sub_epi16(b, c);
      const __m128i pb_signed = _mm_sub_epi16(a, c);
      const __m128i pa = abs16(pa_signed);
      const __m128i pb = abs16(pb_signed);
      const __m128i pc = abs16(_mm_add_epi16(pa_signed, pb_signed));
      // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
      const __m128i use_c = _mm_cmplt_epi16(pc, pb);
      // Strict compares keep the tie order a, b, c. With a=10, b=20, c=12 the distances are pa=8,
      // pb=2, pc=6: b beats c, then 2 < 8 picks b.
      const __m128i t = select16(use_c, c, b);
      const __m128i tp = select16(use_c, pc, pb);
      predicted = select16(_mm_cmplt_epi16(tp, pa), t, a);
      c = b;
    }
    // Masking makes the addition wrap; without it the saturating pack in store_pixel would turn
    // 261 into 255 instead of 5.
    a = _mm_and_si128(_mm_add_epi16(x, predicted), bytes);
    store_pixel<bpp>(out + i, a);
  }
}
#endif

}  // namespace

bool png_unfilter_row(int type, const std::uint8_t* filtered, const std::uint8_t* prev, std::size_t n,
                      std::size_t bpp, std::uint8_t* out) {
  if (type < 0 || type > 4) return false;
#if defined(__SSE2__)
  // Up has no left dependency and stays in the scalar loop, as do other pixel sizes and rows that
  // end in a partial pixel.
  if ((bpp == 3 || bpp == 4) && (type == 1 || type == 3 || type == 4) && n % bpp == 0) {
    using Restore = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);
    static constexpr Restore kThree[] = {unfilter_pixels<1, 3>, unfilter_pixels<3, 3>, unfilter_pixels<4, 3>};
    static constexpr Restore kFour[] = {unfilter_pixels<1, 4>, unfilter_pixels<3, 4>, unfilter_pixels<4, 4>};
    const int slot = type == 1 ? 0 : type == 3 ? 1 : 2;
    (bpp == 3 ? kThree : kFour)[slot](filtered, prev, n, out);
    return true;
  }
#endif
  unfilter_scalar(type, filtered, prev, n, bpp, out);
  return true;
}

}  // namespace quorvanta::core
