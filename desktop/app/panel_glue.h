// The application's side of the main window: the panel's context built from
// the application's fields, its messages mapped in, and the requests it
// hands back carried out with the application's own openers. Interface
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/panel/panel_update.h"
#include "desktop/panel_view/panel_view.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

// The panel's update with the application's context, its requests carried out.
AppTask app_panel_update(App& app, panel::Message message);

// Shows these files in the main window (the wheel's hand-off, the shelf);
// `operation` is chosen once they are inspected.
AppTask app_panel_set_inputs(App& app, std::vector<Path> paths, std::optional<std::string> operation);

// A retry read these inputs again: the main window inspects its rows again
// when it shows one of them.
AppTask app_panel_inputs_reread(App& app, const std::vector<jobs::InputId>& ids);


// Orders the main window's offers again (a setting that orders them changed).
void app_panel_refresh_offers(App& app);

// What the main window's view reads of the application.
panel::PanelViewInput app_panel_view_input(const App& app, const look::Theme& theme);

}  // namespace quorvanta::desktop::app
