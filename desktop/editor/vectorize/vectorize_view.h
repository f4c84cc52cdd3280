// The vectorize window: the header with the zoom controls, the batch row,
// the preset and compare rows, the compare area (or its loading or failure
// panel), the status and hint lines, and the inspector with the parameter
// sections, the saved name and the Reset and Save buttons. Every control
// sends the editor's messages; the view keeps no state. Pure; interface
// thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::vectorize {

inline constexpr float kInspectorWidth = 300;
inline constexpr float kWideHintWidth = 900;

// The whole window for a view `width` pixels wide; an empty element without
// the vectorize state.
EditorElement vectorize_view(const EditorState& state, const look::Theme& theme, float width);
// The host's view slot: the window's own width.
EditorElement vectorize_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

// Pieces of the view.
EditorElement vectorize_zoom_button(const EditorState& state, const look::Theme& theme, bool zoom_out);
EditorElement vectorize_action_button(const EditorState& state, const look::Theme& theme, std::string id,
                                      std::string label, Message action, bool selected);
EditorElement vectorize_option_row(const EditorState& state, const look::Theme& theme, std::string_view key);
EditorElement vectorize_param_slider(const EditorState& state, const look::Theme& theme, std::size_t row);
EditorElement vectorize_section(const look::Theme& theme, std::string title, std::vector<EditorElement> content);

// The inspector's status line and the window's status and hint lines.
std::string vectorize_inspector_status(const VectorizeState& state);
std::string vectorize_status_line(const EditorState& state);
std::string vectorize_hint_line(const EditorState& state, float width);

}  // namespace quorvanta::desktop::editor::vectorize
