// A window's toolkit widget and native handle by its id, and the system
// window move (the window manager moves the window with the pointer while
// the button that started it is held). Interface thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/ui/task.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::ui {

class HostWindow;

// The open window with this id, or null.
HostWindow* find_host_window(WindowId id);

// The window's native handle (an X11 window id on X11), or none.
std::optional<std::uint64_t> native_window_handle(WindowId id);

// Asks the window system to move the window with the pointer; false when
// the window is gone or the system cannot.
bool start_system_move(WindowId id);

// A task that starts a system move of the window; it answers nothing.
template <class Msg>
Task<Msg> window_move_task(WindowId id) {
  return Task<Msg>::of(typename Action<Msg>::Call{"move window", [id]() -> std::optional<Msg> {
                                                    start_system_move(id);
                                                    return std::nullopt;
                                                  }});
}

}  // namespace quorvanta::desktop::ui
