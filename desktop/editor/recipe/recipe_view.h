// The recipe editor's window: a header with photo stepping and zoom, the
// framing canvas (or a loading or error placeholder), and a 300 px side
// panel with the recipe, the fit and background choices, enlarging, the
// guide, the output name and Save; the custom colour dialog lies over
// everything while it is open. Pure; interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::recipe {

inline constexpr float kSidePanelWidth = 300;

EditorElement recipe_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

// Puts the recipe editor's update and view into the host's seams.
void recipe_plug_seams(EditorSeams& seams);

}  // namespace quorvanta::desktop::editor::recipe
