#include "desktop/editor/redact/redact_host.h"

#include "desktop/editor/redaction/redact_focus.h"
#include "desktop/editor/redaction/redact_message.h"
#include "desktop/editor/redaction/redact_scan.h"
#include "desktop/editor/redaction/redact_view.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// After every change: a preview render when the regions need one, then the
// scan that is due (a queued one, or the first one of a new picture).
EditorTask start_due_work(EditorState& s, ui::WindowId window) {
  EditorTask task = redact_start_preview(s, window);
  task.append(redact_start_detection(s, window));
  return task;
}

std::optional<EditorTask> redact_offer(EditorHost& host, ui::WindowId window, const Message& m) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.redact) return std::nullopt;
  EditorState& s = it->second;
  RedactState& model = s.redact->model;
  // Nothing edits while a save runs, nor the clean variant while it scans.
  const bool locked = s.saving || (model.clean && model.scanning);
  if (const auto* r = std::get_if<msg::Redact>(&m.value)) {
    if (!s.preview || locked) return EditorTask::none();
    const ImageSize size = editor_image_size(s);
    redact_update(model, r->message, size.width, size.height);
  } else if (std::holds_alternative<msg::Reset>(m.value)) {
    if (locked) return EditorTask::none();
    redact_reset(model);
  } else if (const auto* rendered = std::get_if<msg::RedactPreviewRendered>(&m.value)) {
    redact_preview_arrived(s, *rendered);
  } else if (const auto* found = std::get_if<msg::RedactDetectionFinished>(&m.value)) {
    if (!redact_scan_arrived(s, *found)) return std::nullopt;
  } else if (std::holds_alternative<msg::PreviewLoaded>(m.value)) {
    // A picture whose save the job would refuse for its size says so now, in
    // place of the picture, before a scan or a box is spent on it.
    if (std::optional<std::string> refusal = redact_size_refusal(s)) {
      s.preview.reset();
      s.save_all_remaining = false;
      s.status_text = std::move(*refusal);
      return EditorTask::none();
    }
    if (s.preview && s.preview->picture) {
      // The canvas draws the loaded pixels as they are, without a copy.
      const auto& picture = s.preview->picture;
      s.redact->source_image = jobs::ImageHandle{jobs::next_image_handle_id(), picture->width, picture->height,
                                                 std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
    }
  } else {
    return std::nullopt;
  }
  return start_due_work(s, window);
}

}  // namespace

void redact_new_source(RedactState& state, bool keep_choices) {
  if (!state.clean) {
    // The "Scan when Redact opens" choice belongs to the window, not the file.
    const std::optional<bool> scan_on_open = state.scan_on_open;
    state = RedactState{};
    state.scan_on_open = scan_on_open;
    return;
  }
  if (!keep_choices) {
    state = redact_state_new({true, true, true, true, true, true}, RedactStyle::Blur);
    return;
  }
  state = redact_state_new(state.clean->enabled, state.clean->face_style);
}

void redact_plug_seams(EditorSeams& seams) {
  seams.redact_update = redact_offer;
  seams.redact_focus_step = redact_focus_step;
  seams.redact_focused_action = redact_focused_action;
  seams.redact_key_message = redact_key_shortcut;
  seams.redact_params = [](const editor::RedactState& host) { return redact_operation_params(host.model); };
  seams.redact_view = redact_view_element;
}

}  // namespace quorvanta::desktop::editor::redact
