// An editor window's view: exactly one editor, chosen from the sub-states
// present in a fixed order. An editor that has not landed shows the host's
// placeholder with the output-name line and the status line. Pure
// functions; interface thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

enum class EditorViewKind : std::uint8_t {
  Recipe, Colors, Backdrop, Annotate, Metadata, VideoRedact, Bleep, Trim, Vectorize, Redact, Crop,
};

EditorViewKind editor_view_kind(const EditorState& state);

// The placeholder's title for the chosen editor.
std::string_view editor_view_title(const EditorState& state);

EditorElement editor_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size,
                          const EditorSeams& seams = default_editor_seams());

// The host's view slot: the editor's name, the name the copy will get and
// the status line.
EditorElement editor_placeholder_view(const EditorState& state, const look::Theme& theme);

}  // namespace quorvanta::desktop::editor
