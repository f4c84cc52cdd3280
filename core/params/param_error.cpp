#include "core/params/param_error.h"

#include <fmt/format.h>

namespace quorvanta::core {

Error param_error(std::string_view key, std::string_view message) {
  return error_new(ErrorKind::InvalidOptions, kValidateParamsOperation, {},
                   fmt::format("{}: {}", key, message));
}

std::string json_error_text(const JsonError& error) {
  if (error.line && error.column) {
    return fmt::format("{} at line {} column {}", error.message, *error.line, *error.column);
  }
  return error.message;
}

Error json_param_error(std::string_view key, const JsonError& error) {
  return param_error(key, json_error_text(error));
}

}  // namespace quorvanta::core
