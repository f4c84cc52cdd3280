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
void app_track_jobs(App& app, const SubmittedBatch& batch);

// Shows the HUD's failure card with `text` as its cause.
void wheel_action_error_text(JobsState& jobs, std::string text);

// The settings of the main window and of the settings window.
ui::WindowSettings main_window_settings();
ui::WindowSettings settings_window_settings();

// The HUD's height for its current rows.
int hud_height(const App& app);

}  // namespace quorvanta::desktop::app
