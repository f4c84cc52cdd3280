// The rule of each parameter kind: one value checked against its declaration.
//
// Pure except for file references, whose status is read from the file system.
// Thread-safe.
#pragma once

#include <string_view>

#include "core/error/result.h"
#include "core/params/param_spec.h"

namespace quorvanta::core {

inline constexpr std::string_view kWrongValueMessage = "wrong type, range or invalid value";

// Start finite and not negative (negative zero allowed), end finite, end > start.
bool time_range_is_valid(const ParamTimeRange& range);

// All four numbers and the far corner finite, width and height above 0, the
// origin not negative.
bool rect_is_valid(const ParamRect& rect);

// Accepts `value` under `spec` of operation `operation_id`, or returns the
// error: mostly param_error(spec.key, kWrongValueMessage); file references
// fail with the error of the step "inspect parameter file".
Result<void> check_param_value(std::string_view operation_id, const ParamSpec& spec,
                               const ParamValue& value);

}  // namespace quorvanta::core
