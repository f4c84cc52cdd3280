/*
 * Turns pointer, wheel and resize events into host messages and paints the picture from a snapshot
 * of the editor's state. Each program holds one read-only ColorsCanvasView, while the drag lives
 * in a ColorsCanvasState that the widget passes back with every event. A pan or zoom goes out as
 * ViewChanged and becomes visible once a new snapshot carries the changed view. The source
 * generation links the two: when it differs, the drag in progress belongs to an earlier input and
 * is dropped.
 */
#include "desktop/editor/colors/colors_canvas.h"

#include <algorithm>
#include <cmath>

#include "desktop/editor/canvas/picture_layer.h"
#include "desktop/editor/colors/colors.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
constexpr double kWheelLinePixels = 24;
// The exponential makes opposite turns cancel out. Three lines are 72 pixels and zoom by
// exp(0.36), about 1.43; three lines back zoom by about 0.70, and the product is 1.
constexpr double kWheelScale = 200;

QColor qcolor(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return QColor(r, g, b); }

// Painting, drag start and zoom share this fallback, so the first drag or zoom of a fitted picture
// continues from exactly what is on screen.
ViewTransform current_transform(const ColorsCanvasView& view, const ui::Rect& bounds) {
  if (view.view) return *view.view;
  return canvas_fit_zoom(view.size.width, view.size.height, static_cast<float>(bounds.width),
                         static_cast<float>(bounds.height));
}

// The right and bottom edges are outside: with x 0 and width 100, 99.9 is inside and 100 is not.
bool inside(const ui::Point& p, const ui::Rect& bounds) {
  return p.x >= bounds.x && p.x < bounds.x + bounds.width && p.y >= bounds.y && p.y < bounds.y + bounds.height;
}

std::pair<float, float> size_of(const ui::Rect& bounds) {
  return {static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
}

class ColorsCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit ColorsCanvas(ColorsCanvasView view) : view_(std::move(view)) {}

  ui::CanvasState initial_state() const override { return ColorsCanvasState{false, {}, 1, 0, 0, view_.source_generation}; }

  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    colors_canvas_draw(painter, view_, bounds);
  }

  ui::CanvasReply<Message> handle(ui::CanvasState& any, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    // The cast gives null when the widget's state holds another type; it is then replaced by a
    // fresh one.
    auto* state = std::any_cast<ColorsCanvasState>(&any);
    if (!state) {
      any = ColorsCanvasState{false, {}, 1, 0, 0, view_.source_generation};
      state = std::any_cast<ColorsCanvasState>(&any);
    }
    // Comparing before and after catches every way a drag can end, a new input or a starting save
    // included, so the pointer grab is released exactly once.
    const bool was_dragging = state->dragging;
    ui::CanvasReply<Message> reply{colors_canvas_update(view_, *state, event, bounds), {}};
    if (state->dragging && !was_dragging) {
      reply.request.capture = ui::CanvasRequest::Capture::Grab;
      reply.request.cursor = ui::CursorShape::Grabbing;
    } else if (!state->dragging && was_dragging) {
      reply.request.capture = ui::CanvasRequest::Capture::Release;
      reply.request.cursor = ui::CursorShape::Default;
    }
    return reply;
  }

 private:
  ColorsCanvasView view_;
};

}  // namespace

ColorsCanvasView colors_canvas_view(const EditorState& state, const look::Theme& theme) {
  ColorsCanvasView view;
  view.source_generation = state.source_generation;
  view.saving = state.saving;
  view.view = state.view_transform;
  view.viewport = state.viewport_size;
  view.focused = state.focused_id == kColorsCanvasId;
  view.size = editor_image_size(state);
  if (state.frame_image && state.preview) view.picture = ui::image_data(*state.frame_image);
  view.dark = theme.dark;
  return view;
}

std::optional<Message> colors_canvas_update(const ColorsCanvasView& view, ColorsCanvasState& state,
                                            const ui::CanvasEvent& event, const ui::Rect& bounds) {
  if (view.source_generation != state.seen_generation || view.saving) {
    state.dragging = false;
    state.seen_generation = view.source_generation;
  }
  if (event.type == Type::Resized || event.type == Type::RedrawRequested) {
    // Sent only when the size differs from the one the host knows; a message on every redraw could
    // cause the next redraw. It comes before the saving check, so resizing is still reported
    // during a save.
    if (size_of(bounds) != view.viewport) return Message(msg::ViewportResized{size_of(bounds)});
    return std::nullopt;
  }
  if (view.saving) return std::nullopt;
  const ui::Point at{event.position.x - bounds.x, event.position.y - bounds.y};
  switch (event.type) {
    case Type::Moved: {
      if (!state.dragging) return std::nullopt;
      // Measured from the press, not from the previous event, so rounding does not add up: offset
      // 20, pressed at x 100 and now at 130, gives 50. There is no bounds check, so a drag goes on
      // outside the canvas.
      const ViewTransform moved{state.drag_scale, state.drag_offset_x + at.x - state.drag_start.x,
                                state.drag_offset_y + at.y - state.drag_start.y};
      return Message(msg::ViewChanged{moved, size_of(bounds)});
    }
    case Type::Pressed: {
      if (event.button != ui::MouseButton::Left && event.button != ui::MouseButton::Middle) return std::nullopt;
      if (!inside(event.position, bounds)) return std::nullopt;
      const ViewTransform start = current_transform(view, bounds);
      state.dragging = true;
      state.drag_start = at;
      state.drag_scale = start.scale;
      state.drag_offset_x = start.offset_x;
      state.drag_offset_y = start.offset_y;
      return Message(msg::FieldSubmitted{std::string(kColorsCanvasId), std::make_shared<const Message>(msg::FocusCanvas{})});
    }
    case Type::Released: state.dragging = false; return std::nullopt;
    case Type::FocusLost: state.dragging = false; return std::nullopt;
    case Type::Wheel: {
      if (!inside(event.position, bounds)) return std::nullopt;
      const double delta = event.wheel_pixels.y != 0 ? event.wheel_pixels.y : event.wheel_lines.y * kWheelLinePixels;
      if (delta == 0) return std::nullopt;
      const double factor = std::exp(delta / kWheelScale);
      const auto [w, h] = size_of(bounds);
      const double fit = canvas_fit_zoom(view.size.width, view.size.height, w, h).scale;
      const ViewTransform zoomed = canvas_zoom_at(current_transform(view, bounds), factor, static_cast<float>(at.x),
                                                  static_cast<float>(at.y), fit);
      return Message(msg::ViewChanged{zoomed, size_of(bounds)});
    }
    default: return std::nullopt;
  }
}

ui::Rect colors_focus_ring(const ui::Rect& bounds) {
  // A 2 px pen is centred on its line, so an inset of 1 px keeps the whole stroke visible: 200 by
  // 100 at the origin gives 198 by 98 at (1, 1). Canvases under 2 px stop at zero instead of going
  // negative.
  return ui::Rect{bounds.x + 1, bounds.y + 1, std::max(0.0, bounds.width - 2), std::max(0.0, bounds.height - 2)};
}

void colors_canvas_draw(QPainter& painter, const ColorsCanvasView& view, const ui::Rect& bounds) {
  const ui::ImageData* picture = view.picture ? &*view.picture : nullptr;
  const ui::Rect placed =
      editor_picture_layer_draw(painter, bounds, view.dark, picture, current_transform(view, bounds), view.size);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(view.dark ? qcolor(0x3A, 0x42, 0x50) : qcolor(0xD5, 0xDB, 0xE5), 1));
  // `placed` is relative to the canvas, hence the added bounds origin.
  painter.drawRect(QRectF(bounds.x + placed.x, bounds.y + placed.y, placed.width, placed.height));
  if (view.focused) {
    const ui::Rect ring = colors_focus_ring(bounds);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(view.dark ? qcolor(0x90, 0xB0, 0xFF) : qcolor(0x24, 0x57, 0xD6), 2));
    painter.drawRect(QRectF(ring.x, ring.y, ring.width, ring.height));
  }
  painter.restore();
}

std::shared_ptr<const ui::CanvasProgram<Message>> colors_canvas(const EditorState& state, const look::Theme& theme) {
  return std::make_shared<const ColorsCanvas>(colors_canvas_view(state, theme));
}

}  // namespace quorvanta::desktop::editor
