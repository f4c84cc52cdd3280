// The trim editor's handling of its timeline messages: the media load's
// answer (which starts the filmstrip worker and the output-name check), the
// worker's thumbnails and waveform, the frame at the playhead on the clock's
// tick, and every edit. Answers of another input, frame request or a
// stopped worker change nothing. Interface thread.
#pragma once

#include "desktop/editor/editor_host.h"
#include "desktop/editor/timeline/trim.h"

namespace quorvanta::desktop::editor {

// The widget id the timeline's edits focus; no widget bears it, so the
// Start and End fields lose the keyboard focus.
inline constexpr std::string_view kTrimTimelineId = "trim-timeline";

EditorTask trim_update_timeline(EditorHost& host, ui::WindowId window, const TimelineMessage& message);

// Starts the filmstrip worker for the window's loaded media: the thread
// "quorvanta-timeline" and the task that brings its messages in.
EditorTask spawn_timeline_worker(EditorState& state, ui::WindowId window);

// The host's offer of a trim message (the default seam).
std::optional<EditorTask> trim_offer(EditorHost& host, ui::WindowId window, const Message& message);

}  // namespace quorvanta::desktop::editor
