// The metadata editor's keyboard: its focus order (each control's plain id
// and what Enter or Space sends while it has the focus), the query that asks
// which widget holds the toolkit's focus, and Tab, Enter and Space over the
// order. Widget ids are "metadata-{serial}-{plain id}". Interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

std::string metadata_widget_id(const EditorState& state, std::string_view plain_id);

std::vector<FocusRecord> metadata_focus_records(const EditorState& state);

// The full ids of the records without action (the text fields).
std::vector<std::string> metadata_text_field_ids(const std::vector<FocusRecord>& records, const EditorState& state);

// Asks which of the editor's controls holds the focus; the answer comes
// back as KeyWithFocus with the key as it was pressed.
EditorTask metadata_focus_query(const EditorState& state, ui::WindowId window, const ui::Key& key,
                                std::uint32_t modifiers);

// The answer of the query: Tab moves the focus along the order (and scrolls
// the row into view), Enter or Space send the focused control's action.
EditorTask metadata_key_navigation(EditorState& state, ui::WindowId window, const msg::KeyWithFocus& key);

}  // namespace quorvanta::desktop::editor
