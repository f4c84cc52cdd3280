/*
 * Builds InvalidOptions errors with an empty path and the detail "<key>: <message>";
 * json_param_error passes the reader's error text as the message.
 */
#include "core/params/param_error.h"

#include <fmt/format.h>

namespace quorvanta::core {

Error param_error(std::string_view key, std::string_view message) {
  return error_new(ErrorKind::InvalidOptions, kValidateParamsOperation, {},
                   fmt::format("{}: {}", key, message));
}

Error json_param_error(std::string_view key, const JsonReadError& error) {
  return param_error(key, error.text());
}

}  // namespace quorvanta::core
