// The update: the only code that changes App. The loop hands each message to
// `app_update_message` and runs `app_settle` once per batch of messages (the
// settings save, anchors, HUD window); `app_handle_message` does both. Plain C++ on
// the interface thread; tests drive it without any window.
#pragma once

#include "desktop/app/app_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

inline constexpr int kHudWidth = 360;

// Finished batches kept in the job list (and on the results page); older
// ones leave it so that memory and the work per update stay bounded.
inline constexpr std::size_t kKeptFinishedBatches = 50;

AppTask app_update(App& app, Message message);
// The loop's update: one message through `app_update`.
AppTask app_update_message(App& app, Message message);
// The loop's settle step, once per batch of messages: settings save, the
// trimming of finished batches, anchors and the HUD rows and window.
AppTask app_settle(App& app);
// Both in one, for callers that hand over one message at a time.
AppTask app_handle_message(App& app, Message message);

AppTask show_results(App& app, std::optional<JobId> job);
AppTask close_settings_window(App& app, WindowId window);
AppTask settings_window_open(App& app);
// A checksums window for the selection (none for an empty one).
AppTask checksums_open_window(App& app, std::vector<Path> selection);
// The duplicates windows: a new one for the selection, and one's message.
AppTask duplicates_window_open(App& app, std::vector<Path> selection);
AppTask duplicates_window_update(App& app, WindowId window, DuplicatesMessage m);
// Shows the HUD's notice row: a wheel failure with `text` as its cause.
void wheel_action_error_text(jobs::HudState& hud, std::string text);

// The settings of the main window and of the settings window.
ui::WindowSettings main_window_settings();
ui::WindowSettings settings_window_settings();

}  // namespace quorvanta::desktop::app
