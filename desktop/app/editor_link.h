// The application's side of the editor windows: the editor host over the
// App's editor map, registry, engines and job runtime; opening a tool's
// editor; and the host's tasks turned into the application's messages.
// Interface thread.
#pragma once

#include <string_view>
#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/editor/editor_host.h"
#include "desktop/editor/editor_update.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::app {

using AppTask = ui::Task<Message>;

editor::EditorHost app_editor_host(App& app);

// The host's task with every message addressed to `window`.
AppTask app_editor_task(editor::EditorTask task, WindowId window);

AppTask app_editor_update(App& app, WindowId window, editor::Message message);

// One editor per file and operation: each opener below raises the editor
// already open for the same operation (or recipe) on the same files, and an
// editor it opens takes the keyboard.

// Opens the editor of a tool on dropped files, as the wheel does: beside
// the originals, the built-in intake limits and the default naming style.
AppTask app_open_tool_editor(App& app, std::string_view operation, const std::vector<Path>& paths);

// The metadata editor of one of the four metadata tools, saving as `plan` says.
AppTask app_open_metadata_editor(App& app, std::string_view operation, const std::vector<Path>& paths,
                                 editor::EditorPlanContext plan);

// The framing recipe editor's window on photos: from a wheel drop (beside
// the originals) or from the main window with its output settings.
AppTask app_open_recipe_editor(App& app, const core::Recipe& recipe, const std::vector<Path>& paths,
                               editor::EditorPlanContext plan = {});

// A job event of an editor's save job: its outcome once the job ended.
AppTask app_editor_job_event(App& app, const JobEvent& event);

}  // namespace quorvanta::desktop::app
