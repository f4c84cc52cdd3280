// The syntax of an image's date_taken field: "YYYY-MM-DD HH:MM[:SS]" ("T" may
// replace the blank) with an optional "+HH:MM" or "-HH:MM" offset. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

// The number written by the ASCII digits text[begin, end), or none when a
// character there is not a digit 0-9 or the range lies outside `text`.
std::optional<unsigned> date_taken_digits(std::string_view text, std::size_t begin,
                                          std::size_t end);

// The canonical form of a valid value: the date, a capital T, the time with
// seconds (":00" when the value had none), then the offset as written. None
// when the value breaks the syntax or names no real instant of the calendar.
std::optional<std::string> canonical_date_taken(std::string_view text);

// Nothing, or param_error under "date_taken".
Result<void> validate_date_taken(std::string_view text);

}  // namespace quorvanta::core
