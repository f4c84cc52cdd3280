// The output-name line of an editor: the preview load that precedes it
// ("Loading output name…") and the check of the name the copy will get
// beside the original or in the output folder ("Checking output name…",
// then the answer). Both run as background tasks with copies of what they
// need; their answers carry the source generation and the request number.
// Interface thread.
#pragma once

#include <string_view>

#include "desktop/editor/editor_host.h"
#include "desktop/jobs/editor_output.h"

namespace quorvanta::desktop::editor {

// The preview request's flags: which editor asks.
jobs::EditorFlags editor_preview_flags(const EditorState& state);

// Loads the current input for editing; nothing past the end of the inputs.
EditorTask editor_request_preview(EditorState& state, ui::WindowId window, const inputs::InputRegistryHandle& registry,
                                  const EditorSeams& seams = default_editor_seams());

// The first load of a generic editor: a video keeps its frame source (whose
// loader arrives with the crop editor), anything else loads its preview.
EditorTask editor_start_preview_task(EditorState& state, ui::WindowId window,
                                     const inputs::InputRegistryHandle& registry, const EditorSeams& seams);

// What the name check is asked: the source, the extension and the suffix.
struct NameCheckRequest {
  std::filesystem::path source;
  std::string extension;
  std::string suffix;
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  jobs::OutputNameSettings settings;
};

// The request for the state as it is, or none when nothing is loaded that
// the name could come from. Does not count the request.
std::optional<NameCheckRequest> output_name_request(const EditorState& state);
// The suffix of the editor's copy ("cropped", "redacted", …).
std::string_view output_name_suffix(const EditorState& state);

// Starts the name check when a source is loaded: counts the request and
// shows "Checking output name…".
EditorTask output_suffix(EditorState& state, ui::WindowId window);

// The task that runs a name check and answers OutputNameChecked.
EditorTask name_check_task(NameCheckRequest request);

}  // namespace quorvanta::desktop::editor
