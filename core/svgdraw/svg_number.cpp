/*
 * Writes one double as plain decimal text, with "0" for zero or a failed conversion.
 */
#include "core/svgdraw/svg_number.h"

#include <array>
#include <charconv>

namespace quorvanta::core::svgdraw {

std::string svg_number(double value) {
  if (value == 0) return "0";  // also -0
  // Room for the longest results: 5e-324 takes 326 characters.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace quorvanta::core::svgdraw
