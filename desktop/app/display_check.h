// Whether the desktop can reach a display before Qt is started. Qt's xcb
// platform aborts the process when it cannot connect; the desktop instead
// explains what is missing in one line and exits with status 1.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvanta::desktop::app {

// The one-line explanation when the platform Qt will pick is X11 and no X11
// display can be opened; nothing when the display answers or another platform
// was asked for. `connect` tries the display named by DISPLAY.
std::optional<std::string> missing_display_text(const std::function<const char*(const char*)>& getenv,
                                                const std::function<bool()>& connect);

// Tries to open the X11 display named by DISPLAY and closes it again.
bool x11_display_reachable();

}  // namespace quorvanta::desktop::app
