// The crop editor's overlay canvas: dims what is cut away, draws the crop
// border, the thirds while dragging, the handles and the size label, and
// turns pointer, wheel, touch and Space input into editor messages. It
// reads a copy of the editor state taken when the view was built and never
// changes it. Interface thread (QPainter).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "desktop/editor/video_crop/video_crop.h"

class QPainter;

namespace quorvanta::desktop::editor::crop {

// The overlay's own state, kept by the canvas widget.
struct CropCanvasState {
  std::vector<ui::TouchPoint> touches;
  CropDrag drag;
  const void* picture_key = nullptr;  // the picture the drag belongs to
  std::uint32_t modifiers = 0;
  bool space_held = false;
  std::optional<std::pair<float, float>> published_size;
};

ui::CanvasReply<Message> crop_canvas_update(const EditorState& state, CropCanvasState& canvas,
                                            const ui::CanvasEvent& event, const ui::Rect& bounds);
void crop_canvas_draw(QPainter& painter, const EditorState& state, const CropCanvasState& canvas,
                      const ui::Rect& bounds, bool dark);
ui::CursorShape crop_canvas_cursor(const EditorState& state, const CropCanvasState& canvas, const ui::Rect& bounds,
                                   std::optional<ui::Point> cursor);

// The overlay element ("crop-canvas") over a shared copy of the state.
EditorElement crop_canvas_overlay(std::shared_ptr<const EditorState> state, bool dark);

}  // namespace quorvanta::desktop::editor::crop
