// The metadata editor's window: a header with the format badge, the file's
// name and kind, then one of three pages: reading (a spinner), read failed
// (the reason and "Close"), or editing (one row per field, the other tags
// and notes, "Remove all metadata", and the footer with the copy's name,
// the status line, "Reset" and "Save copy"). Widget ids are
// "metadata-{serial}-{plain id}". Pure functions; interface thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

EditorElement metadata_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

// A footer or page button: semibold and primary, or medium and standard;
// pressing it sends FieldSubmitted of its plain id and `message`.
EditorElement metadata_button(const EditorState& state, const look::Theme& theme, const std::string& plain_id,
                              std::string label, Message message, bool enabled, bool primary);

// The input of row `row`'s text field: FieldEdited of the typed text.
std::function<Message(std::string)> metadata_field_on_input(std::size_t row);

}  // namespace quorvanta::desktop::editor
