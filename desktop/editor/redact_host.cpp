/*
 * Connects the redaction model to the host through the functions it stores in the seams. An edit
 * or a Reset goes to the model of the window's own editor, and nullopt answers for messages not
 * handled here. The host's region count is a copy, so it is refreshed after each change made here.
 */
#include "desktop/editor/redact_host.h"

#include "desktop/editor/redact_focus.h"
#include "desktop/editor/redact_message.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// The host still reads these of its own record.
void refresh_host_fields(editor::RedactState& host) { host.region_count = host.model.regions.size(); }

std::optional<EditorTask> redact_offer(EditorHost& host, ui::WindowId window, const Message& m) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.redact) return std::nullopt;
  EditorState& s = it->second;
  RedactState& model = s.redact->model;
  // Nothing edits while a save runs, nor the clean variant while it scans.
  const bool locked = s.saving || (model.clean && model.scanning);
  if (const auto* r = std::get_if<msg::Redact>(&m.value)) {
    // An edit that can't apply now is dropped with an empty task, not nullopt, so it still counts
    // as handled.
    if (!s.preview || locked) return EditorTask::none();
    const ImageSize size = editor_image_size(s);
    redact_update(model, r->message, size.width, size.height);
  } else if (std::holds_alternative<msg::Reset>(m.value)) {
    if (locked) return EditorTask::none();
    redact_reset(model);
  } else {
    return std::nullopt;
  }
  refresh_host_fields(*s.redact);
  return EditorTask::none();
}

}  // namespace

// The plain editor returns to defaults. The clean variant keeps its switches and face style, while
// regions, undo steps and revision start over.
void redact_new_source(RedactState& state) {
  if (!state.clean) {
    state = RedactState{};
    return;
  }
  state = redact_state_new(state.clean->enabled, state.clean->face_style);
}

void redact_plug_seams(EditorSeams& seams) {
  seams.redact_update = redact_offer;
  seams.redact_focus_step = redact_focus_step;
  seams.redact_focused_action = redact_focused_action;
  seams.redact_key_message = redact_key_shortcut;
  seams.reset_tool_states = [](EditorState& s) {
    if (!s.redact) return;
    redact_new_source(s.redact->model);
    refresh_host_fields(*s.redact);
  };
  seams.redact_params = [](const editor::RedactState& host) { return redact_operation_params(host.model); };
}

}  // namespace quorvanta::desktop::editor::redact
