// What the redaction editor reads of a video: whether its facts are known,
// one frame's duration, the position shown, and which boxes show on that
// frame. Shared by the picture and video modes of redaction (the canvas and
// the scan read them too). Interface thread; reads the editor state only.
#pragma once

#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor::video_redact {

// Whether the video's information (its duration) is known.
bool video_redact_media_known(const EditorState& state);
// One frame: 1 ÷ the frame rate when that is usable, else 0.1 s.
double video_redact_frame_duration(const EditorState& state);
// The duration in seconds; 0 while it is not known.
double video_redact_duration(const EditorState& state);
// The shortest time range: one frame, or the whole video when shorter.
double video_redact_shortest_span(const EditorState& state);
// The time of the frame shown or being fetched.
double video_redact_position(const EditorState& state);
// Whether a frame has been asked for and has not arrived.
bool video_redact_frame_loading(const EditorState& state);

// Whether a box shows on the frame at `time`: a box without a range always
// does, one with a range when it overlaps that frame's time.
bool video_redact_box_shown(const core::RedactRegion& box, double time, double frame_duration, double duration);
// The boxes that show on the current frame, in drawing order; all of them
// outside a video redaction window.
std::vector<core::RedactRegion> video_redact_shown_boxes(const EditorState& state);

}  // namespace quorvanta::desktop::editor::video_redact
