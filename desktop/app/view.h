// View dispatch and window titles: which of the application's windows a
// window id stands for (looked up in App in a fixed order; anything else is
// the main window), its element tree, and its title. Pure functions of App
// and the id; interface thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/app/app_state.h"
#include "desktop/app/look_names.h"
#include "desktop/ui/runtime.h"

namespace quorvanta::desktop::app {

Theme app_theme(const App& app);
Element app_view(const App& app, WindowId window);
std::string app_window_title(const App& app, WindowId window);
ui::WindowTheme app_window_theme(const App& app, WindowId window);
// The windows placed inside the work area: settings, checksums, duplicates
// and editors over the main window and transient for it, the shelf and
// progress where they stand, for no one; none for the main window and the wheel.
std::optional<ui::SecondaryWindow> app_window_secondary(const App& app, WindowId window);

}  // namespace quorvanta::desktop::app
