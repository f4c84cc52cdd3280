// The update: the only code that changes App. `app_handle_message` is the
// loop's update callback: `app_update` dispatches one message, then the
// after-update steps run (settings save, anchors, HUD window). Plain C++ on
// the interface thread; tests drive it without any window.
#pragma once

#include "desktop/app/app_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

inline constexpr int kHudWidth = 360;

AppTask app_update(App& app, Message message);
AppTask app_handle_message(App& app, Message message);

AppTask show_results(App& app, std::optional<JobId> job);
AppTask close_settings_window(App& app, WindowId window);
AppTask settings_window_open(App& app);
// Shows the HUD's notice row: a wheel failure with `text` as its cause.
void wheel_action_error_text(jobs::HudState& hud, std::string text);

// The settings of the main window and of the settings window.
ui::WindowSettings main_window_settings();
ui::WindowSettings settings_window_settings();

}  // namespace quorvanta::desktop::app
