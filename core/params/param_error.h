// The errors of parameter validation.
//
// Every refused parameter is an InvalidOptions error of the step "validate
// parameters" whose detail leads with the parameter's key: "<key>: <message>".
// Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorvanta::core {

inline constexpr std::string_view kValidateParamsOperation = "validate parameters";

// InvalidOptions, "validate parameters", empty path, detail "<key>: <message>".
Error param_error(std::string_view key, std::string_view message);

// A failure of the JSON reader or writer of parameter texts, with the
// position in the text where the reader stopped (writer errors have none).
struct JsonError {
  std::string message;
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;
};

// The message, followed by " at line <line> column <column>" when the error
// carries a position.
std::string json_error_text(const JsonError& error);

// param_error for a JSON failure: detail "<key>: " and json_error_text.
Error json_param_error(std::string_view key, const JsonError& error);

}  // namespace quorvanta::core
