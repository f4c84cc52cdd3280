#include "core/imaging/png_filters.h"

#include <algorithm>
#include <cstring>

namespace quorvanta::core {

void png_filter_row(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                    std::uint8_t* out) {
  const std::size_t lead = std::min(bpp, n);
  switch (type) {
    case 1:
      std::memcpy(out, cur, lead);
      for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
      return;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
      for (std::size_t i = lead; i < n; ++i) {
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

}  // namespace quorvanta::core
