#include "desktop/app/display_check.h"

#include <xcb/xcb.h>

#include <string_view>

namespace quorvanta::desktop::app {

std::optional<std::string> missing_display_text(const std::function<const char*(const char*)>& getenv,
                                                const std::function<bool()>& connect) {
  const char* platform = getenv("QT_QPA_PLATFORM");
  const std::string_view requested = platform ? platform : "";
  // Another platform plugin was asked for (offscreen, wayland): Qt decides.
  if (!requested.empty() && !requested.starts_with("xcb")) return std::nullopt;
  // A Wayland session without an explicit choice may be served by Qt's
  // Wayland plugin; only X11 is checked here.
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (requested.empty() && wayland && *wayland) return std::nullopt;
  if (connect()) return std::nullopt;
  const char* display = getenv("DISPLAY");
  const std::string what = display && *display ? "the X11 display \"" + std::string(display) + "\" cannot be opened"
                                               : "no X11 display is set (DISPLAY is empty)";
  return "quorvanta-desktop: " + what +
         "; the desktop needs a graphical session. The command-line tool quorvanta works without a display.";
}

bool x11_display_reachable() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

}  // namespace quorvanta::desktop::app
