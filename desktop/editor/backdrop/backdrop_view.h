// The add-background window: title, toolbar, canvas and hint on the left;
// the inspector (BACKGROUND, FRAME, ASPECT, FORMAT) and the SAVES AS block
// on the right; the "Custom color" card over everything while the hex field
// is open; a failure panel with Close (and Skip in a batch) when the
// picture could not be loaded. A pure function of the window's state;
// interface thread.
#pragma once

#include "desktop/editor/backdrop/backdrop_canvas.h"
#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// The shadow's word: "None", "Soft" (1–39), "Medium" (40–69), "Strong".
std::string backdrop_shadow_word(double shadow);

EditorElement backdrop_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size,
                            BackdropClock now = {});

}  // namespace quorvanta::desktop::editor
