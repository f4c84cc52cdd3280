// The recipe editor's two canvas layers: the image layer (the photo, or its
// rendered result, at the editor's view) and the frame overlay above it,
// which veils what will be cut away, outlines the output frame, draws the
// destination's guide and turns pointer input into editor messages (drag
// the frame, pan, zoom). Both read a copy of the editor state taken when
// the view was built and never change it. Interface thread (QPainter).
#pragma once

#include <memory>
#include <optional>

#include "desktop/editor/editor_host.h"

class QPainter;

namespace quorvanta::desktop::editor::recipe {

// The overlay's own state, kept by the canvas widget.
struct OverlayState {
  bool dragging = false;
  double drag_x = 0, drag_y = 0, drag_width = 0, drag_height = 0;  // the crop at drag start
  ui::Point drag_cursor;
  ViewTransform drag_view;
  bool panning = false;
  ui::Point pan_cursor;
  ViewTransform pan_view;
  std::size_t shown_index = 0;
  bool space_held = false;
  std::optional<std::pair<float, float>> published_size;  // the last size sent
};

// The stored view, or the fit of the preview size into the bounds.
ViewTransform recipe_view_transform(const EditorState& state, const ui::Rect& bounds);

void recipe_image_layer_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark);
void recipe_canvas_draw(QPainter& painter, const EditorState& state, const ui::Rect& bounds, bool dark);
ui::CanvasReply<Message> recipe_canvas_update(const EditorState& state, OverlayState& overlay,
                                              const ui::CanvasEvent& event, const ui::Rect& bounds);

// The canvas elements over a shared copy of the state.
EditorElement recipe_image_layer(std::shared_ptr<const EditorState> state, bool dark);
EditorElement recipe_frame_overlay(std::shared_ptr<const EditorState> state, bool dark);

}  // namespace quorvanta::desktop::editor::recipe
