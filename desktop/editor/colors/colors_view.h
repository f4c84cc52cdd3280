// The colour palette editor's window content: on the left the heading, the
// toolbar (input steppers, zoom) and the picture's canvas with the hint
// line; on the right the inspector with the count choices, the found
// colours, the card settings and the save block. Pure functions of the
// state; every control sends a message the editor or the host handles.
#pragma once

#include <optional>
#include <string>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// The host's view slot: `colors_view` for the window's width.
EditorElement colors_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size);
// Empty without a colours sub-state.
EditorElement colors_view(const EditorState& state, const look::Theme& theme, float width);

// "Colors · {name}{counter}", the name shortened to `width`.
EditorElement colors_heading(const EditorState& state, const look::Theme& theme, float width);
// A button with a text label and a control id; `choice` selects the choice
// look; without a message it is drawn disabled.
EditorElement colors_text_button(const EditorState& state, const look::Theme& theme, std::string id,
                                 std::string label, bool choice, std::optional<Message> message);
// The "zoom-out" or "zoom-in" icon button.
EditorElement colors_zoom_button(const EditorState& state, const look::Theme& theme, bool zoom_in);
// 12 px text, line height 1.3.
EditorElement colors_note_text(std::string text, ui::Color color);

// The hint under the canvas for a view of `width`.
std::string colors_hint_text(const EditorState& state, float width);

}  // namespace quorvanta::desktop::editor
