/*
 * Maps a window id to what that window shows: the view, title and placement functions look the id
 * up in the maps and optional slots of App and take the first match. The child views speak their
 * own message types, so app_view wraps their messages into the application's Message, and adds the
 * window id where several windows of one kind can be open. Nothing is stored here, so a window
 * that opens or closes must be entered in App or removed from it before the next call.
 */
#include "desktop/app/view.h"

#include <fmt/format.h>

#include "desktop/app/job_tracking.h"
#include "desktop/app/panel_glue.h"
#include "desktop/app/wheel_window.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/checksums/checksums_view.h"
#include "desktop/duplicates_view/duplicates_view.h"
#include "desktop/editor/editor_view.h"
#include "desktop/settings/settings_view.h"
#include "desktop/shelf_view/shelf_view.h"

namespace quorvanta::desktop::app {
namespace {

// An empty slot matches no id, so a window that is not open cannot be mistaken for the one asked
// about.
bool is_window(const std::optional<WindowId>& slot, WindowId id) { return slot && *slot == id; }

}  // namespace

Theme app_theme(const App& app) {
  return app_palette(static_cast<std::uint8_t>(app.prefs.appearance), app.system_theme);
}

// The last two returns do not test the id. An id whose window has already left App therefore gets
// the results page or the panel, not an error.
Element app_view(const App& app, WindowId window) {
  const Theme theme = app_theme(app);
  if (const auto it = app.duplicates_windows.find(window); it != app.duplicates_windows.end()) {
    const auto size = window_size(app, window);
    const float width = size ? static_cast<float>(size->width) : duplicates::kDefaultWidth;
    // The mapping outlives this call inside the returned element, so the id is captured by value;
    // the update needs it to find the right entry in the map.
    return duplicates::duplicates_view(it->second, theme, width).map([window](duplicates::Message m) {
      return Message(msg::Duplicates{window, std::move(m)});
    });
  }
  if (const auto it = app.checksum_windows.find(window); it != app.checksum_windows.end()) {
    // The height of 0 is a filler for a window whose size is not known yet, as the width alone is
    // read.
    const float width = static_cast<float>(window_size(app, window).value_or(ui::WindowSize{checksums::kWindowWidth, 0}).width);
    return checksums::checksums_view(it->second, width, theme).map([window](checksums::Message m) {
      return Message(msg::Checksums{window, std::move(m)});
    });
  }
  if (is_window(app.shelf_window, window)) {
    return shelf::shelf_view(app.shelf, theme).map([](shelf::Message m) { return Message(msg::Shelf{std::move(m)}); });
  }
  if (is_window(app.settings_window, window)) {
    const settings::SettingsViewInput input{app.settings_ui, app.prefs, app.show_progress, app.gestures_available,
                                            theme};
    return settings::settings_view(input).element.map([](settings::Message m) {
      return Message(msg::Settings{std::move(m)});
    });
  }
  if (const auto it = app.editors.find(window); it != app.editors.end()) {
    const ui::WindowSize size = window_size(app, window).value_or(ui::WindowSize{});
    return editor::editor_view(it->second, theme, size).map([window](editor::Message m) {
      return Message(msg::Editor{std::move(m), window});
    });
  }
  if (is_window(app.hud_window, window)) return app_hud_view(app, theme);
  if (is_window(app.wheel_window, window)) {
    return wheel_view(app, app_theme_palette(theme));
  }
  if (app.results_shown) return app_results_view(app, theme);
  return panel::panel_view(app_panel_view_input(app, theme)).element.map([](panel::Message m) -> Message {
    return msg::Panel{std::move(m)};
  });
}

// The shelf, progress and wheel windows have no test here and share the product name with the main
// window.
std::string app_window_title(const App& app, WindowId window) {
  if (const auto it = app.duplicates_windows.find(window); it != app.duplicates_windows.end()) {
    return duplicates::duplicates_title(it->second);
  }
  if (const auto it = app.checksum_windows.find(window); it != app.checksum_windows.end()) {
    return checksums::checksums_title(it->second);
  }
  if (is_window(app.settings_window, window)) return "Quorvanta Settings";
  if (const auto it = app.editors.find(window); it != app.editors.end()) return editor::editor_window_title(it->second);
  return std::string(kProductName);
}

// The id is ignored: the colours and tooltip style follow from the theme, which is the same for
// the whole application.
ui::WindowTheme app_window_theme(const App& app, WindowId) {
  const look::Theme theme = app_theme(app);
  const AppPalette p = app_theme_palette(theme);
  return ui::WindowTheme{p.background, p.text, look::style_tooltip(theme)};
}

std::optional<ui::SecondaryWindow> app_window_secondary(const App& app, WindowId window) {
  // The shelf and the progress window float beside the work and stay up when
  // the main window is minimised: inside the work area, but no one's transient.
  if (is_window(app.shelf_window, window) || is_window(app.hud_window, window)) return ui::SecondaryWindow{};
  const bool secondary = is_window(app.settings_window, window) || app.checksum_windows.contains(window) ||
                         app.duplicates_windows.contains(window) || app.editors.contains(window);
  if (!secondary) return std::nullopt;
  return ui::SecondaryWindow{app.main_window};
}

}  // namespace quorvanta::desktop::app
