#include "desktop/editor/editor_input_change.h"

#include "desktop/editor/media/video_frames.h"

#include "desktop/editor/colors/colors.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/editor/media/media_source.h"
#include "desktop/editor/redact/redact_host.h"

namespace quorvanta::desktop::editor {
namespace {

// A fresh timeline for the new input: the same kind, and the media handle
// its load hands the media to.
void reset_timeline(MediaTimeline& timeline) {
  timeline_stop_work(timeline);
  MediaTimeline fresh = media_timeline_new(timeline.audio_only);
  fresh.media_handle = timeline.media_handle;
  timeline = std::move(fresh);
}

// The clean-for-sharing variant keeps its switches and face style only while
// a batch saves the remaining inputs with the same choices; every other
// redaction window starts from the plain empty state.
void reset_redaction(RedactState& redaction, bool keep_choices) {
  core::request_cancel(redaction.model.scan_cancel);
  redaction.source_image.reset();
  redact::redact_new_source(redaction.model, keep_choices);
}

// The annotation starts over with its own preview flag; the HEIC choice
// belongs to the window.
void reset_annotation(AnnotateState& annotation) {
  core::request_cancel(annotation.preview_cancel);
  const bool heic_output = annotation.heic_output;
  annotation = AnnotateState{};
  annotation.heic_output = heic_output;
}

// A running render cannot be taken back: the new state keeps its record and
// its (now set) cancel flag, so the render's answer is recognised as stale
// and no second render runs beside it.
void reset_vectorize(VectorizeState& vectorize) {
  core::request_cancel(vectorize.trace_cancel);
  core::request_cancel(vectorize.render_cancel);
  VectorizeState fresh = vectorize_state_new();
  fresh.render_in_flight = vectorize.render_in_flight;
  fresh.in_flight_source = vectorize.in_flight_source;
  fresh.in_flight_trace = vectorize.in_flight_trace;
  fresh.in_flight_render = vectorize.in_flight_render;
  fresh.render_cancel = vectorize.render_cancel;
  vectorize = std::move(fresh);
}

}  // namespace

bool editor_reset_tool_states(EditorState& s) {
  core::request_cancel(s.cancel_flag);
  ++s.current_index;
  ++s.source_generation;
  s.cancel_flag = core::new_cancel_flag();

  s.preview.reset();
  s.frame_image.reset();
  s.aspect_preset = 0;
  s.view_transform.reset();
  s.status_text.reset();
  s.saving = false;
  s.width_text.clear();
  s.height_text.clear();
  s.focused_id.reset();

  if (s.colors) colors_clear_copy(*s.colors);
  if (s.trim) reset_timeline(*s.trim);
  if (s.bleep) s.bleep = BleepState{};
  if (s.video_crop) {
    core::request_cancel(s.video_crop->cancel);
    s.video_crop = VideoCropState{};
  }
  if (s.video_redact) s.video_redact = VideoRedactState{};
  if (s.redact) reset_redaction(*s.redact, s.save_all_remaining);
  if (s.annotate) reset_annotation(*s.annotate);
  if (s.vectorize) reset_vectorize(*s.vectorize);
  return s.current_index < s.inputs.size();
}

EditorTask editor_start_input_load(EditorState& s, ui::WindowId window, const EditorHost& host) {
  if (s.trim) return timeline_start_media_load(s, window, host);
  // The video redaction and crop windows load through their frame tasks (a
  // crop of a picture gets the host's preview there).
  if (s.video_redact) return video_frames_start_load(s, window, host);
  if (s.vectorize || s.colors || s.backdrop || s.annotate || s.redact) {
    return editor_request_preview(s, window, host.inputs, host.seams);
  }
  return video_frames_start_load(s, window, host);
}

}  // namespace quorvanta::desktop::editor
