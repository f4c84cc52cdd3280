// The add-background editor's keyboard: its focus chain (the controls in
// Tab order, each with what Enter does), and the key map that turns a key
// press into a message (Tab walks the chain, arrows move a focused slider
// or step between inputs, Ctrl+Z and Ctrl+Shift+Z, the zoom keys). Pure
// functions of the window's state; interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// The chain in Tab order for the window as it is now.
std::vector<FocusRecord> backdrop_focus_targets(const EditorState& state);
// What Enter does on the chain entry with that id, if it has an action.
std::optional<Message> backdrop_focus_action(const EditorState& state, std::string_view id);
// The message of one key press; Tab moves `focused_id` and answers none.
// `text_focused`: the hex colour field holds the keyboard focus.
std::optional<Message> backdrop_key_message(EditorState& state, const ui::Key& key, std::uint32_t modifiers,
                                            bool text_focused);

}  // namespace quorvanta::desktop::editor
