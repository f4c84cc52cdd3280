// The errors of parameter validation.
//
// Every refused parameter is an InvalidOptions error of the step "validate
// parameters" whose detail leads with the parameter's key: "<key>: <message>".
// Pure functions.
#pragma once

#include <string_view>

#include "core/error/error.h"
#include "core/json/json_tree.h"

namespace quorvanta::core {

inline constexpr std::string_view kValidateParamsOperation = "validate parameters";

// InvalidOptions, "validate parameters", empty path, detail "<key>: <message>".
Error param_error(std::string_view key, std::string_view message);

// param_error for a failure of the JSON reader or writer of a parameter text:
// detail "<key>: " and the error's text, which ends with " at line <line>
// column <column>" when the error carries a position (writer errors do not).
Error json_param_error(std::string_view key, const JsonReadError& error);

}  // namespace quorvanta::core
