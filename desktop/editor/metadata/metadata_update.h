// The metadata editor's window: opening it on one of the four metadata
// tools, reading the current input's fields on a background task, the
// update of every message of its window (edits, focus and keys, saving one
// job, the input queue, closing) and the window's settings. Interface
// thread; the read and the save get copies and share only the read's
// cancel flag.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

inline constexpr int kMetadataWidth = 560, kMetadataHeight = 620;
inline constexpr int kMetadataMinWidth = 480, kMetadataMinHeight = 520;

ui::WindowSettings metadata_window_settings();

// Opens the window, its state with the metadata sub-state and the first
// read; no inputs open nothing.
EditorTask metadata_open(EditorHost& host, std::string operation_id, std::vector<EditorInput> inputs,
                         EditorPlanContext plan, std::optional<EditorOrigin> origin);

// Reads the input at `current_index`: sets the source name and format word
// and starts the read task, whose answer is Loaded of this generation.
EditorTask metadata_start_read(EditorState& state, ui::WindowId window, const inputs::InputRegistryHandle& registry,
                               std::shared_ptr<const core::EngineRegistry> engines);

// The host's offer: every message of a metadata window is handled here.
std::optional<EditorTask> metadata_update(EditorHost& host, ui::WindowId window, const Message& message);

}  // namespace quorvanta::desktop::editor
