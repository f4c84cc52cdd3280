// The colour palette editor's keyboard: its focus chain (the canvas, the
// count choices, the colour rows, the card settings, the save buttons, the
// zoom buttons and the input steppers, each present only while usable) and
// the keys: Tab and Shift+Tab walk the chain, Enter and Space activate the
// focused control, the arrows step between inputs, Escape closes, Ctrl with
// 0, - and + zooms. Interface thread.
#pragma once

#include <optional>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

std::vector<FocusRecord> colors_focus_chain(const EditorState& state);

// The message a key asks for, or none; Tab changes `focused_id` itself.
std::optional<Message> colors_key(EditorState& state, const ui::Key& key, std::uint32_t modifiers);

}  // namespace quorvanta::desktop::editor
