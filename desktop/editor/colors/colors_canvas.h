// The colour palette editor's canvas: the current picture with a thin
// outline and, while the canvas holds the focus, a focus ring. Dragging pans,
// the wheel zooms about the pointer, a press focuses the canvas; it answers
// with the host's view, size and focus messages and never changes the state
// itself. A drag ends on release, on losing the window focus, when the
// input changes and when a save starts. Interface thread.
#pragma once

#include <QPainter>

#include <memory>
#include <optional>

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// What the canvas reads of the editor, copied at each render.
struct ColorsCanvasView {
  std::uint64_t source_generation = 0;
  bool saving = false;
  std::optional<ViewTransform> view;  // none: fitted
  std::pair<float, float> viewport{0, 0};
  bool focused = false;
  ImageSize size;
  std::optional<ui::ImageData> picture;
  bool dark = false;
};
ColorsCanvasView colors_canvas_view(const EditorState& state, const look::Theme& theme);

// The canvas's own state, kept by its widget between events.
struct ColorsCanvasState {
  bool dragging = false;
  ui::Point drag_start;
  double drag_scale = 1;
  double drag_offset_x = 0, drag_offset_y = 0;
  std::uint64_t seen_generation = 0;
};

// The host message an event asks for, or none.
std::optional<Message> colors_canvas_update(const ColorsCanvasView& view, ColorsCanvasState& state,
                                            const ui::CanvasEvent& event, const ui::Rect& bounds);
void colors_canvas_draw(QPainter& painter, const ColorsCanvasView& view, const ui::Rect& bounds);
// The focus ring's rectangle: 1 px inside the canvas edge.
ui::Rect colors_focus_ring(const ui::Rect& bounds);

std::shared_ptr<const ui::CanvasProgram<Message>> colors_canvas(const EditorState& state, const look::Theme& theme);

}  // namespace quorvanta::desktop::editor
