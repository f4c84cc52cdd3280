// The crop editor's window: a header with the title, the batch position,
// Skip and the zoom controls; the picture and its crop overlay (or the
// loading or failure placeholder) with a hint line; and a 300 px inspector
// with the aspect presets, the output size and format of a picture, the
// size of a video crop, the name of the copy, Save and Reset. Pure;
// interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::crop {

inline constexpr float kInspectorWidth = 300;

EditorElement crop_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

}  // namespace quorvanta::desktop::editor::crop
