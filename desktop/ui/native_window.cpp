/*
 * Finds a window by scanning the application's top-level widgets, so an id whose window is gone
 * gives an empty or false answer.
 */
#include "desktop/ui/native_window.h"

#include <QApplication>
#include <QWindow>

#include "desktop/ui/host_window.h"

namespace quorvanta::desktop::ui {

HostWindow* find_host_window(WindowId id) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* host = dynamic_cast<HostWindow*>(top); host && host->id() == id) return host;
  }
  return nullptr;
}

std::optional<std::uint64_t> native_window_handle(WindowId id) {
  HostWindow* host = find_host_window(id);
  if (host == nullptr) return std::nullopt;
  // winId() creates the native window if there is none yet.
  return static_cast<std::uint64_t>(host->winId());
}

bool start_system_move(WindowId id) {
  HostWindow* host = find_host_window(id);
  // A widget has no QWindow until it is made native.
  if (host == nullptr || host->windowHandle() == nullptr) return false;
  return host->windowHandle()->startSystemMove();
}

}  // namespace quorvanta::desktop::ui
