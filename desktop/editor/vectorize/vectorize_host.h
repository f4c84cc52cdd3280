// How the editor host reaches the vectorize editor: its update for its own
// messages, keys, Reset and the focus-then-act of its controls; its steps
// after the host's own handling of a loaded preview and a changed view;
// its save parameters, view and opener of previews. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"
#include "desktop/editor/vectorize/vectorize.h"

namespace quorvanta::desktop::editor::vectorize {

// Fills the vectorize editor's seams with its pipeline running `tasks`.
void vectorize_plug_seams(EditorSeams& seams, VectorizeTasks tasks = vectorize_engine_tasks());

}  // namespace quorvanta::desktop::editor::vectorize
