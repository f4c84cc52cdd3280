// The shelf inside the application: its tasks carried into the application's
// messages, and what it asks of the rest of the program (the main window's
// inputs, reveals, drop feedback, notices) carried out. Interface thread.
#pragma once

#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

// Puts files on the shelf and shows it (the wheel's and the main window's
// "Float files").
ui::Task<Message> app_shelf_add_files(App& app, const std::vector<Path>& paths);
ui::Task<Message> app_shelf_message(App& app, ShelfMessage message);
ui::Task<Message> app_shelf_window_event(App& app, const WindowEvent& event);
ui::Task<Message> app_shelf_key(App& app, const Key& key, std::uint32_t modifiers);

}  // namespace quorvanta::desktop::app
