// The syntax of an image's date_taken field: "YYYY-MM-DD HH:MM[:SS]" ("T" may
// replace the blank) with an optional "+HH:MM" or "-HH:MM" offset. Pure.
#pragma once

#include <string_view>

#include "core/error/result.h"

namespace quorvanta::core {

// Nothing, or param_error under "date_taken".
Result<void> validate_date_taken(std::string_view text);

}  // namespace quorvanta::core
