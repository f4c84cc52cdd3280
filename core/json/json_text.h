// Writing JSON text: a string with the standard escapes. The text must be
// valid UTF-8 (callers check, or repair it first). Pure function.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::core {

// Appends `text` to `out` between double quotes, escaping the quote, the
// backslash and every control character.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quorvanta::core
