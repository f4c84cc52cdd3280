// The annotation editor's keyboard: the focus order over its controls, Tab
// and Shift+Tab along it, Enter on the focused control, Escape and
// Ctrl+Enter in its two text fields, the arrow keys on the magnifier slider
// and the zoom keys; every other key goes to the editor's key map.
// Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// The focus order for the current state, each entry with what Enter sends.
std::vector<FocusRecord> annotate_focus_targets(const EditorState& state);

// One key press; `field` is the text field that holds the keyboard focus
// ("annotate-text" or "annotate-color"), if any. Tab moves `focused_id` and
// answers nothing; otherwise the message the key stands for, if any. Enter
// on a focused button answers nothing: the button, which then holds the
// keyboard focus, sends its own message.
std::optional<Message> annotate_key_press(EditorState& state, const ui::Key& key, std::uint32_t modifiers,
                                          const std::optional<std::string>& field);

}  // namespace quorvanta::desktop::editor
