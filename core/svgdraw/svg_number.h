// Numbers as the program writes them into SVG: the shortest decimal that
// reads back as the same double, positional (never an exponent), without a
// fractional part when whole ("12", "12.5", "-3", "0.4"). Pure function.
#pragma once

#include <string>

namespace quorvanta::core::svgdraw {

std::string svg_number(double value);

}  // namespace quorvanta::core::svgdraw
