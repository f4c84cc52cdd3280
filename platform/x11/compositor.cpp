/*
 * Asks the X server who owns a screen's compositing-manager selection, and reads the default
 * screen number from DISPLAY.
 */
#include "platform/x11/compositor.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {

bool x11_compositing_manager_running(xcb_connection_t* c, int screen) {
  if (c == nullptr || xcb_connection_has_error(c) != 0) return true;
  const auto atom = x_intern(c, fmt::format("_NET_WM_CM_S{}", screen));
  if (!atom) return true;
  XReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, *atom), nullptr));
  return !owner || owner->owner != XCB_NONE;
}

int x11_display_screen() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  // A null name makes xcb read DISPLAY; zero means the parse failed.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) return 0;
  // xcb allocates the host text, and the caller must free it.
  std::free(host);
  return screen;
}

}  // namespace quorvanta::platform
