// Character-level checks on parameter texts: decoding into Unicode scalar
// values, control characters and trimming white space. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

// The scalar values of `text`, or none when it is not valid UTF-8 (overlong
// forms, surrogates and values above U+10FFFF are invalid).
std::optional<std::u32string> utf8_scalars(std::string_view text);

// U+0000-U+001F and U+007F-U+009F.
constexpr bool is_control_scalar(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// `text` without leading and trailing Unicode white space (valid UTF-8
// expected; trimming stops at an invalid sequence).
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvanta::core
