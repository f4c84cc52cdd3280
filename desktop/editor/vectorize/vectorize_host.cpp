/*
 * Routes a window's messages into the vectorize editor through two closures that hold the same
 * pipeline tasks. The first answers the editor's own messages, keys, Reset and submitted fields;
 * the second starts a source load or a render once the host has stored a new preview or view. Both
 * look the window up afresh on each call and answer nullopt when it has no vectorize state. A key
 * or field that stands for another message goes back in through editor_update.
 */
#include "desktop/editor/vectorize/vectorize_host.h"

#include "desktop/editor/editor_update.h"
#include "desktop/editor/vectorize/vectorize_keys.h"
#include "desktop/editor/vectorize/vectorize_view.h"
#include "engines/vector/preview/vector_preview.h"

namespace quorvanta::desktop::editor::vectorize {
namespace {

using Named = ui::Key::Named;

// The pointer reaches into host.editors, so it holds only as long as that entry does.
EditorState* find(EditorHost& host, ui::WindowId window) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.vectorize) return nullptr;
  return &it->second;
}

EditorTask keys(EditorHost& host, ui::WindowId window, EditorState& s, const ui::Key& key, std::uint32_t modifiers) {
  if (key.named == Named::Tab) {
    // The answer is dropped because Tab yields no message. It moves focused_id, so the focus and
    // scroll tasks below must be built after it.
    vectorize_key_action(s, key, modifiers);
    EditorTask task = s.focused_id ? EditorTask::focus_widget(*s.focused_id) : EditorTask::none();
    task.append(vectorize_field_scroll_offset(s));
    return task;
  }
  if ((key.named == Named::Enter || key.named == Named::Space) && s.focused_id) {
    // A focused button presses itself on these keys; acting here as well
    // would run its action twice.
    for (const FocusRecord& target : vectorize_focus_targets(s)) {
      // Sliders, the divider and the canvas have no action and pass on: Enter then saves and Space
      // does nothing.
      if (target.id == *s.focused_id && target.action) return EditorTask::none();
    }
  }
  auto message = vectorize_key_action(s, key, modifiers);
  if (!message) return EditorTask::none();
  return editor_update(host, window, std::move(*message));
}

std::optional<EditorTask> offer(EditorHost& host, ui::WindowId window, const Message& m, const VectorizeTasks& tasks) {
  EditorState* state = find(host, window);
  if (!state) return std::nullopt;
  EditorState& s = *state;
  if (const auto* v = std::get_if<msg::Vectorize>(&m.value)) return vectorize_handle_message(s, v->message, tasks);
  if (const auto* k = std::get_if<msg::KeyPressed>(&m.value)) return keys(host, window, s, k->key, k->modifiers);
  if (const auto* k = std::get_if<msg::KeyWithFocus>(&m.value)) return keys(host, window, s, k->key, k->modifiers);
  if (std::holds_alternative<msg::Reset>(m.value)) {
    // An empty task, unlike nullopt, counts as an answer, so Reset is swallowed during a save.
    if (s.saving) return EditorTask::none();
    return vectorize_handle_message(s, SelectPreset{"auto"}, tasks);
  }
  if (const auto* field = std::get_if<msg::FieldSubmitted>(&m.value)) {
    // Focus is recorded before the inner message runs, so that update already sees this control as
    // the focused one.
    s.focused_id = field->id;
    EditorTask task = EditorTask::focus_widget(field->id);
    if (field->inner) task.append(editor_update(host, window, *field->inner));
    return task;
  }
  return std::nullopt;
}

// After the host loaded the preview or changed the view.
std::optional<EditorTask> after_host(EditorHost& host, ui::WindowId window, const Message& m, const VectorizeTasks& tasks) {
  EditorState* state = find(host, window);
  if (!state) return std::nullopt;
  EditorState& s = *state;
  if (const auto* loaded = std::get_if<msg::PreviewLoaded>(&m.value)) {
    // A preview opened for an earlier source must not touch the current one.
    if (loaded->generation != s.source_generation) return std::nullopt;
    if (!s.preview) {
      if (s.status_text) vectorize_set_stage_error(s, 0, *s.status_text);
      return std::nullopt;
    }
    // Each loaded preview gets a fresh picture id before its source is loaded.
    s.vectorize->picture_id = jobs::next_image_handle_id();
    vectorize_clear_stage_error(s, 0);
    return vectorize_load_source(s, tasks);
  }
  if (std::holds_alternative<msg::ViewChanged>(m.value) || std::holds_alternative<msg::ViewportResized>(m.value) ||
      std::holds_alternative<msg::ZoomBy>(m.value) || std::holds_alternative<msg::ResetView>(m.value)) {
    return vectorize_request_render(s, tasks);
  }
  return std::nullopt;
}

}  // namespace

void vectorize_plug_seams(EditorSeams& seams, VectorizeTasks tasks) {
  seams.vectorize_update = [tasks](EditorHost& host, ui::WindowId window, const Message& m) {
    return offer(host, window, m, tasks);
  };
  seams.vectorize_after_host = [tasks](EditorHost& host, ui::WindowId window, const Message& m) {
    return after_host(host, window, m, tasks);
  };
  seams.vectorize_params = vectorize_save_params;
  seams.vectorize_view = vectorize_view_element;
  // An opener set before this call is kept.
  if (!seams.open_vector_preview) seams.open_vector_preview = engines::vector::open_vector_preview;
}

}  // namespace quorvanta::desktop::editor::vectorize
