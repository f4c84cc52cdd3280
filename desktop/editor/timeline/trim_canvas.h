// The trim editor's four canvases: the frame at the playhead, its outline
// and time badge, the filmstrip under the timeline, and the timeline itself
// (labels, waveform, kept range, handles, playhead), the only one that
// turns pointer gestures into timeline messages. They read a snapshot of
// the window's state taken when the view is built and change nothing;
// the timeline keeps its drag in its own canvas state. Interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// What the canvases read of the window.
struct TrimCanvasModel {
  bool has_timeline = false;
  bool loaded = false;
  bool audio_only = false;
  bool saving = false;
  bool status = false;  // a failure text is shown
  bool has_video = false;
  bool has_audio = true;
  double duration = 0;
  double range_start = 0, range_end = 0, playhead = 0;
  std::uint32_t video_width = 0, video_height = 0;
  std::size_t thumbnail_target = 0;
  std::vector<jobs::ImageHandle> thumbnails;
  std::vector<std::pair<float, float>> waveform;
  std::optional<jobs::ImageHandle> current_frame;
  std::uint64_t generation = 0;
  bool dark = false;
};
TrimCanvasModel trim_canvas_model(const EditorState& state, bool dark);

// ---- geometry of the timeline section (canvas coordinates) ----
inline constexpr double kTrackInset = 8, kTrackTop = 24, kTrackBottom = 6;
inline constexpr double kHandleGrab = 12, kDragThreshold = 2;

double trim_track_width(double width);
double trim_time_to_x(const TrimCanvasModel& model, double width, double time);
double trim_x_to_time(const TrimCanvasModel& model, double width, double x);

// One filmstrip tile: where it goes and which thumbnail it shows.
struct FilmstripTile {
  ui::Rect rect;
  std::size_t thumbnail = 0;
};
// The tiles of a `width`-wide strip, all of them, whether their thumbnail
// arrived or not (video only).
std::vector<FilmstripTile> trim_filmstrip_tiles(const TrimCanvasModel& model, double width);
// The frame's place in the preview: fitted, centred, 24 px of margin.
ui::Rect trim_preview_rect(std::uint32_t video_width, std::uint32_t video_height, double width, double height);
// The width of the time badge's text: the widest digits of the duration's
// own time form, in Inter 12 (needs a Qt application for the font).
double trim_badge_text_width(double duration);

// The timeline's drag record.
struct TimelineDrag {
  enum class Target : std::uint8_t { Start, End, Kept };
  enum class Phase : std::uint8_t { Idle, Pressed, Dragging };
  std::uint64_t generation = 0;
  double start = 0, end = 0;
  double press_x = 0;
  Target target = Target::Start;
  Phase phase = Phase::Idle;
};
// One pointer event on the timeline: the message it publishes, if any, and
// whether the canvas keeps the pointer.
struct TimelineAction {
  std::optional<TimelineMessage> message;
  bool captured = false;
};
TimelineAction trim_timeline_event(TimelineDrag& drag, const TrimCanvasModel& model, const ui::CanvasEvent& event,
                                   const ui::Rect& bounds);

std::shared_ptr<const ui::CanvasProgram<Message>> trim_preview_canvas(std::shared_ptr<const TrimCanvasModel> model);
std::shared_ptr<const ui::CanvasProgram<Message>> trim_overlay_canvas(std::shared_ptr<const TrimCanvasModel> model);
std::shared_ptr<const ui::CanvasProgram<Message>> trim_filmstrip_canvas(std::shared_ptr<const TrimCanvasModel> model);
std::shared_ptr<const ui::CanvasProgram<Message>> trim_timeline_canvas(std::shared_ptr<const TrimCanvasModel> model);

}  // namespace quorvanta::desktop::editor
