/*
 * Words an X error for reporting, with set insertion deciding whether its code is new: two
 * BadWindow errors (code 3) give one text.
 */
#include "platform/x11/protocol_errors.h"

#include <fmt/format.h>

#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {

std::optional<std::string> ProtocolErrorLog::report(const xcb_generic_error_t& error) {
  if (!seen_codes_.insert(error.error_code).second) return std::nullopt;
  return fmt::format("Observe X11 gesture protocol: {}", x_error_text(error));
}

}  // namespace quorvanta::platform
