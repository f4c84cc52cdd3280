// Moving an editor window on to its next input, after Skip or after the
// save of a batch window: everything still running for the input left is
// told to stop, the window advances, and every editor sub-state starts
// afresh, so that nothing of the old input shows in the new one. Then the
// new input's load is started by the window's kind. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// Sets and replaces the cancel flag, advances `current_index` and
// `source_generation` together and resets the window and its sub-states for
// the new input. Carried over: the media timeline's handle and audio-only
// flag, the clean-for-sharing choices while the batch keeps its settings,
// the annotation's HEIC choice and a running vectorize render's record.
// True while an input remains.
bool editor_reset_tool_states(EditorState& state);

// The load of the current input: the media of a trim or bleep window, the
// video of a video redaction window, the picture preview (with its
// output-name check) of the picture editors, and the crop window's picture
// or video. The video loads start once their editor gives the host their
// answers; until then those windows load nothing here (a video redaction
// window) or the picture preview (a crop window).
EditorTask editor_start_input_load(EditorState& state, ui::WindowId window, const EditorHost& host);

}  // namespace quorvanta::desktop::editor
