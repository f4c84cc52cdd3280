// Helpers for the diagnostic text forms of our value types.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::core {

// `text` between double quotes with the usual escapes: \" \\ \n \r \t \0,
// other control characters (C0, DEL and C1) as \u{N} in lower-case
// hexadecimal, bytes that are not valid UTF-8 as \xNN.
std::string debug_quote(std::string_view text);

}  // namespace quorvanta::core
