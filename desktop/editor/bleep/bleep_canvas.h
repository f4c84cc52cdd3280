// The bleep editor's waveform canvas: the time labels and waveform, the
// marked passages, the selected one with its two handles, the passage
// being drawn or dragged, and the playhead; and the gestures that mark,
// select, stretch and shift passages or move the playhead. It reads a
// snapshot of the window taken when the view is built and changes nothing:
// every change is a message, and a drag's edit is sent once, on release.
// Interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/editor/bleep/bleep.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/editor_host.h"

class QPainter;

namespace quorvanta::desktop::editor {

// What the canvas reads of the window.
struct BleepCanvasModel {
  bool has_timeline = false;
  bool loaded = false;
  bool saving = false;
  bool status = false;  // a failure text is shown
  double duration = 0;  // 0 with no media
  double playhead = 0;
  std::optional<BleepState> bleep;
  RulerModel ruler;
  std::uint64_t generation = 0;  // the window's source generation
  bool dark = false;
};
BleepCanvasModel bleep_canvas_model(const EditorState& state, bool dark);

// Track geometry, shared by drawing, input and the cursor.
double bleep_time_to_x(const BleepCanvasModel& model, double width, double time);
double bleep_x_to_time(const BleepCanvasModel& model, double width, double x);

// The canvas's own record of a drag.
struct BleepDrag {
  enum class Target : std::uint8_t { None, NewPassage, Span };
  enum class Kind : std::uint8_t { StartEdge = 0, EndEdge = 1, Whole = 2, New = 3 };
  Target target = Target::None;
  std::uint64_t span_id = 0;
  std::uint64_t revision = 0;
  Kind kind = Kind::New;
  double initial_start = 0, initial_end = 0;
  float press_x = 0, current_x = 0;
  bool moved = false;
  std::uint64_t seen_generation = 0;
};

// Whether the drag still applies to the passages as they are now.
bool bleep_drag_valid(const BleepDrag& drag, const BleepCanvasModel& model);

// One event's answer: the message to publish, whether to redraw, and
// whether the canvas keeps the pointer.
struct BleepCanvasAction {
  std::optional<Message> message;
  bool redraw = false;
  bool captured = false;
};
std::optional<BleepCanvasAction> bleep_waveform_update(BleepDrag& drag, const BleepCanvasModel& model,
                                                       const ui::CanvasEvent& event, const ui::Rect& bounds);
ui::CursorShape bleep_waveform_cursor(const BleepDrag& drag, const BleepCanvasModel& model, const ui::Rect& bounds,
                                      std::optional<ui::Point> cursor);
void bleep_waveform_draw(QPainter& painter, const BleepDrag& drag, const BleepCanvasModel& model,
                         const ui::Rect& bounds);

// The edit a release would publish now, for drawing: the passage's index
// and how it would look; none when the edit cannot apply.
std::optional<std::pair<std::size_t, BleepSpan>> bleep_preview_edit(const BleepState& state, const BleepDrag& drag,
                                                                     const BleepEdit& edit, double duration);
// The edit a release at the drag's current place publishes.
BleepEdit bleep_drag_edit(const BleepDrag& drag, const BleepCanvasModel& model, double width);

std::shared_ptr<const ui::CanvasProgram<Message>> bleep_waveform_canvas(std::shared_ptr<const BleepCanvasModel> model);

}  // namespace quorvanta::desktop::editor
