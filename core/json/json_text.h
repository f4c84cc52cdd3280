// Writing JSON text: a string with the standard escapes (the text must be
// valid UTF-8; callers check, or repair it first) and a float in its
// shortest round-trip form. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::core {

// Appends `text` to `out` between double quotes, escaping the quote, the
// backslash and every control character.
void append_json_string(std::string& out, std::string_view text);

// The shortest digits that read back to the same double, always with a
// fraction or an exponent (16.0, 0.25, 1e-7, 115.19999999999999); "null"
// when not finite.
std::string json_float_text(double value);

}  // namespace quorvanta::core
