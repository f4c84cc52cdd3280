// The video redaction window's content: the header with the zoom controls,
// the stage (the redaction preview layer under the redaction canvas, over
// the current frame), the hint line, and the 300 px inspector with FRAME
// (frame slider over the selected box's span bar, step buttons), TIME,
// STYLE, BOXES, PRIVACY and the save footer. Built from the editor state on
// every layout; it keeps nothing. Interface thread.
#pragma once

#include <optional>
#include <string>

#include "desktop/editor/editor_host.h"

class QPainter;

namespace quorvanta::desktop::editor::video_redact {

// The window's content at the window's size.
EditorElement video_redact_view_element(const EditorState& state, const look::Theme& theme, ui::WindowSize size);
EditorElement video_redact_view(const EditorState& state, const look::Theme& theme, float width);

// "Redact · clip.mp4" with the name fitted to the window width less 510 px.
std::string video_redact_title(const EditorState& state, float width);

// What the span bar under the frame slider shows: the selected box's time
// range along the video.
struct VideoRedactSpanBar {
  bool has_span = false;
  double start = 0, end = 0;
  double duration = 0;
  bool operator==(const VideoRedactSpanBar&) const = default;
};
VideoRedactSpanBar video_redact_span_bar(const EditorState& state);

// Draws the span bar (the accent at 40 % from the range's start to its end
// along the slider's track, 7 px in from each side) and answers its
// rectangle; none when there is nothing to draw.
std::optional<ui::Rect> video_redact_timeline_draw(QPainter& painter, const VideoRedactSpanBar& bar,
                                                   const look::Theme& theme, const ui::Rect& bounds);

}  // namespace quorvanta::desktop::editor::video_redact
