/*
 * Turns a pass's pixel count into a band count: 1,000,000 pixels give 3, cores permitting.
 */
#include "core/imaging/row_bands.h"

#include "core/imaging/encode_admission.h"

namespace quorvanta::core {

std::uint32_t band_threads(std::uint64_t pixels) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pixels / 262144, 1, std::min<std::uint64_t>(4, available_cores())));
}

}  // namespace quorvanta::core
