// Which X11 protocol errors the gesture observer reports: the first of each
// error code, once. Used by the observer thread only.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace quorvanta::platform {

class ProtocolErrorLog {
 public:
  // "Observe X11 gesture protocol: ..." for the first error of its code,
  // nullopt for a code already reported.
  std::optional<std::string> report(const xcb_generic_error_t& error);

 private:
  std::set<std::uint8_t> seen_codes_;
};

}  // namespace quorvanta::platform
