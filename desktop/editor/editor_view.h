// An editor window's view: exactly one editor, chosen from the sub-states
// present in a fixed order. An editor that has not landed shows the host's
// placeholder with the output-name line and the status line. Pure
// functions; interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

enum class EditorViewKind : std::uint8_t {
  Recipe, Colors, Backdrop, Annotate, Metadata, VideoRedact, Bleep, Trim, Vectorize, Redact, Crop,
};

EditorViewKind editor_view_kind(const EditorState& state);

// The question a close of an editor holding changes asks, and its buttons;
// Cancel has the focus, so Enter keeps editing.
inline constexpr std::string_view kDiscardQuestionText = "Discard changes?";
inline constexpr std::string_view kDiscardCancelId = "discard-cancel";
inline constexpr std::string_view kDiscardConfirmId = "discard-confirm";

// The placeholder's title for the chosen editor.
std::string_view editor_view_title(const EditorState& state);

// The editor window's title: its operation and its file as the editor's
// own heading names them, "Trim · clip.mp4"; the metadata editor's is
// `metadata_window_title`.
std::string editor_window_title(const EditorState& state);

EditorElement editor_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size,
                          const EditorSeams& seams = default_editor_seams());

// The host's view slot: the editor's name, the name the copy will get and
// the status line.
EditorElement editor_placeholder_view(const EditorState& state, const look::Theme& theme);

// A key hint written with the command sign, as this desktop names the keys:
// "⌘↩" reads "Ctrl+Enter", any other "⌘" reads "Ctrl+".
std::string editor_key_hint_text(std::string_view text);

}  // namespace quorvanta::desktop::editor
