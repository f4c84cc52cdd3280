// Whether the desktop session is an X11 session, from the environment.
// Thread-safe as far as reading the environment is.
#pragma once

namespace quorvanta::platform {

// True when DISPLAY is set and not empty, neither WAYLAND_DISPLAY nor
// WAYLAND_SOCKET is set and not empty, and XDG_SESSION_TYPE is not "wayland"
// (in any case). The gesture observer runs only when this holds.
bool detect_display_session();

// The shelf's own, looser test: DISPLAY set (even empty), WAYLAND_DISPLAY not
// set at all, and XDG_SESSION_TYPE not "wayland" (in any case).
bool shelf_detect_display_session();

}  // namespace quorvanta::platform
