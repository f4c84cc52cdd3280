// Region hints: the 245 two-letter region codes of the phone-number parser in
// alphabetical order, AC = 0 … ZW = 244. The list is our own constant table,
// never read from the parser at run time, so a hint keeps its number whatever
// parser version is installed.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "pii/model.h"

namespace quorvanta::pii {

// All codes, in RegionId order.
std::span<const std::string_view> region_codes();

// The code of a region ("US"), or empty for kNoRegion and unknown values.
std::string_view region_code(RegionId region);

// The region of a two-letter code (exact, upper-case), or none when the
// table lacks it. Locale regions map through this.
std::optional<RegionId> region_from_code(std::string_view code);

}  // namespace quorvanta::pii
