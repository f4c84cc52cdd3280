// The framing recipe editor's update: its messages and the host's (focus,
// keys, zoom, save, close) for a window whose `recipe` part is present, the
// keyboard focus order, the scheduling of its one background job (load the
// current photo, then the next; render them when the fit is not "fill")
// and its opener. Interface thread; jobs get copies and share only their
// cancel flags.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"
#include "desktop/editor/recipe/recipe_params.h"

namespace quorvanta::desktop::editor::recipe {

// The host's seam: none when the window has no recipe editor.
std::optional<EditorTask> recipe_update(EditorHost& host, ui::WindowId window, const Message& message);

// Starts at most one job: a load of the current or next photo, or a render
// of it; cancels a job for a photo the user has left.
EditorTask recipe_schedule_work(EditorState& state, ui::WindowId window, const EditorHost& host);

std::vector<FocusRecord> recipe_focus_order(const EditorState& state);
std::optional<Message> recipe_focus_action(const EditorState& state, std::string_view id);

// Opens the editor window (1040 × 680, at least 720 × 480) on the inputs the
// recipe takes and starts reading them into photos.
EditorTask recipe_open(EditorHost& host, const core::Recipe& recipe, std::vector<EditorInput> inputs,
                       EditorPlanContext plan, std::optional<EditorOrigin> origin);

}  // namespace quorvanta::desktop::editor::recipe
