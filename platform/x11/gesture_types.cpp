/*
 * Turns a start error into one line of text: a fixed prefix for the kind, then the error's own
 * detail.
 */
#include "platform/x11/gesture_types.h"

#include <fmt/format.h>

namespace quorvanta::platform {

std::string x11_gesture_error_text(const X11GestureError& error) {
  switch (error.kind) {
    case X11GestureError::Kind::AttachOverlay:
      return fmt::format("Attach X11 gesture overlay: {}", error.text);
    case X11GestureError::Kind::OpenDisplay:
      return fmt::format("Open X11 gesture display: {}", error.text);
    case X11GestureError::Kind::QueryWindow:
      return fmt::format("Query X11 gesture window: {}", error.text);
    case X11GestureError::Kind::SelectXfixes:
      return fmt::format("Select XFixes XdndSelection owner notifications: {}", error.text);
    case X11GestureError::Kind::StartObserver:
      return fmt::format("Start X11 gesture observer: {}", error.text);
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new kind lacks its prefix.
  return error.text;
}

}  // namespace quorvanta::platform
