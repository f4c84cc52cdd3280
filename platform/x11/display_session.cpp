/*
 * Decides from environment variables alone whether the session is X11, with two tests that differ
 * in how they treat empty values but share the XDG_SESSION_TYPE check.
 */
#include "platform/x11/display_session.h"

#include <cstdlib>
#include <string_view>

namespace quorvanta::platform {
namespace {

bool set_and_not_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, by adding 32 ('W', 87, becomes 'w', 119), whatever the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool session_type_is_wayland() {
  const char* value = std::getenv("XDG_SESSION_TYPE");
  return value != nullptr && equals_ignoring_ascii_case(value, "wayland");
}

}  // namespace

bool detect_display_session() {
  return set_and_not_empty("DISPLAY") && !set_and_not_empty("WAYLAND_DISPLAY") &&
         !set_and_not_empty("WAYLAND_SOCKET") && !session_type_is_wayland();
}

bool shelf_detect_display_session() {
  // An empty WAYLAND_DISPLAY makes this false, though the other test ignores it; WAYLAND_SOCKET
  // plays no part here.
  return std::getenv("DISPLAY") != nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
         !session_type_is_wayland();
}

}  // namespace quorvanta::platform
