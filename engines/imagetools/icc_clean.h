// ICC profile cleaning for shared copies: a display or scanner RGB profile
// is rebuilt from its colour tags alone, with a fixed creation date, no
// creator, copyright or identifying description, and a new description
// "RGB". Anything it cannot vouch for answers none, and the caller drops
// the profile.
//
// Thread-safety: pure functions over byte slices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvanta::engines::imagetools {

// Whether a kept tag's data has exactly the expected type, reserved bytes
// and size (rXYZ, gXYZ, bXYZ, wtpt, lumi, chad, rTRC, gTRC, bTRC).
bool icc_tag_is_clean(std::array<char, 4> signature, std::span<const std::uint8_t> data);

std::optional<std::vector<std::uint8_t>> icc_clean_profile(std::span<const std::uint8_t> profile);

}  // namespace quorvanta::engines::imagetools
