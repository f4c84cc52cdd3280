// Opening an editor window: the window, its EditorState with the kind's
// sub-state, and the first load. Interface thread; the input registry is
// locked only for one look-up.
#pragma once

#include <optional>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

inline constexpr int kEditorWidth = 1040, kEditorHeight = 680;
inline constexpr int kEditorMinWidth = 720, kEditorMinHeight = 480;

ui::WindowSettings editor_window_settings();

// The kind the wheel and the main window open a tool's editor with.
EditorOpenKind editor_kind_for_tool(std::string_view operation_id);

// Whether the first input of a generic editor is a video ("mov", "mp4" or
// "mkv", by the registry's format or the lower-cased extension).
bool editor_input_is_video(const EditorInput& input, const inputs::InputRegistryHandle& registry);

// Opens the window and the state; no inputs open nothing. The window's id
// is the key of the new state in the editor map.
EditorTask open_editor(EditorHost& host, std::vector<EditorInput> inputs, EditorPlanContext plan,
                       std::optional<EditorOrigin> origin, EditorOpenKind kind);

// 0 for "tool.video.trim", 1 for "tool.audio.trim" and "tool.audio.bleep",
// 2 for every other operation.
int timeline_tool_kind(std::string_view operation_id);

// The trim and bleep windows: 1120 × 700 (at least 720 × 560), a timeline
// for audio or video, an empty bleep state for the bleep editor, and the
// media load. No inputs open nothing.
EditorTask open_timeline_editor(EditorHost& host, std::vector<EditorInput> inputs, EditorPlanContext plan,
                                std::optional<EditorOrigin> origin, bool audio, bool bleep);

}  // namespace quorvanta::desktop::editor
