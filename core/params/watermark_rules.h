// The PDF watermark tool's rules for its "text" and "size" parameters: text
// the built-in stamp font can draw, and a size of "fit" or 12-200 points.
// Pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

// True for the characters the built-in watermark font can draw.
bool watermark_font_can_draw(char32_t c);

// A watermark size written as a decimal number ("12", "+12.5", "1.2e1"); no
// surrounding spaces. "inf" and "nan" parse but are not finite.
std::optional<double> parse_watermark_points(std::string_view text);

// Applies the watermark rules to a value under `key` of `operation_id`;
// values of other operations, other keys or other kinds pass.
Result<void> check_watermark_param(std::string_view operation_id, std::string_view key,
                                   const ParamValue& value);

}  // namespace quorvanta::core
