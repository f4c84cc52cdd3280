// How the editor host reaches the redaction model: its update for the
// redaction messages and Reset, its keyboard, its parameter map, and the
// state a new input starts from. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::redact {

// Fills the redaction editor's seams.
void redact_plug_seams(EditorSeams& seams);

// The model for the next input: the plain editor starts over; the
// clean-for-sharing variant keeps the user's category switches and face
// style when `keep_choices` is set, else starts with every category on and
// faces blurred.
void redact_new_source(RedactState& state, bool keep_choices);

}  // namespace quorvanta::desktop::editor::redact
