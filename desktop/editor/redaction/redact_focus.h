// The redaction editor's keyboard: its focus order (each control's widget id
// and what Enter sends while it has the focus), the Tab walk through it, and
// the shortcut keys. The order is rebuilt from the state on every key.
// Interface thread.
#pragma once

#include <optional>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::redact {

// The plain editor's order (also while no redaction state exists) or the
// clean-for-sharing variant's.
std::vector<FocusRecord> redact_focus_targets(const EditorState& state);
// Moves the focus to the next (or previous) target and focuses its widget;
// from nothing, or from an id no longer listed, to the first (or last).
EditorTask redact_focus_step(EditorState& state, bool backwards);
// What Enter sends for the focused target, if anything.
std::optional<Message> redact_focused_action(const EditorState& state);
// The shortcut of a key that neither a text field nor the focus took.
// Escape steps back from the selection first; with nothing selected it
// closes, through the host's question when the editor holds changes.
std::optional<Message> redact_key_shortcut(const ui::Key& key, std::uint32_t modifiers, const RedactState& model);

}  // namespace quorvanta::desktop::editor::redact
