// Readers of the numbers typed on the command line: the whole text must be
// the number, nothing is trimmed. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvanta::cli {

// Optional '+' or '-', then one or more decimal digits, within int64.
std::optional<std::int64_t> read_int64_text(std::string_view text);

// A decimal floating-point number: optional sign, digits with an optional
// fraction, optional exponent; also the words for infinity and not-a-number,
// so that callers can refuse those by name.
std::optional<double> read_float_text(std::string_view text);

}  // namespace quorvanta::cli
