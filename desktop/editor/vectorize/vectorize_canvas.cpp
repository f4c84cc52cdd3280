/*
 * Draws the compare area and turns its pointer, wheel and size events into editor messages. An
 * element is built with a CompareSnapshot of the editor state; CompareCanvas paints from that
 * snapshot and passes events to vectorize_canvas_update with the widget's VectorizeCanvasState.
 * That state holds only what must outlast a snapshot: the drag kind, the press position, the view
 * at the press and the source generation. A handler never edits the snapshot, so a drag becomes
 * visible only once the editor state has changed and a new snapshot is painted. Drawing and hit
 * testing share CompareSnapshot::view and the divider fraction, which keeps them aligned.
 */
#include "desktop/editor/vectorize/vectorize_canvas.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "desktop/editor/canvas/picture_layer.h"
#include "desktop/editor/vectorize/vectorize_keys.h"
#include "desktop/look/compare_canvas.h"

namespace quorvanta::desktop::editor::vectorize {
namespace {

using Type = ui::CanvasEvent::Type;

QColor qcolor(const ui::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// Half-open on the right and bottom: with x 0 and width 100, 99.5 is inside and 100 is not.
bool inside(const ui::Rect& b, const ui::Point& p) {
  return p.x >= b.x && p.y >= b.y && p.x < b.x + b.width && p.y < b.y + b.height;
}

// While this holds, pointer and wheel events send no message and a running drag ends; size and
// scale events are still answered.
bool locked(const CompareSnapshot& snap) { return snap.saving || !snap.source || snap.failure; }

ui::CanvasReply<Message> reply(std::optional<Message> m, std::optional<ui::CursorShape> cursor = std::nullopt) {
  ui::CanvasReply<Message> r;
  r.message = std::move(m);
  r.request.cursor = cursor;
  return r;
}

// Wraps a message with the id of the part that was pressed, so one reply carries both. The canvas
// and its divider are one widget with two ids, hence the explicit id.
Message activate(std::string id, Message inner) {
  return msg::FieldSubmitted{std::move(id), std::make_shared<const Message>(std::move(inner))};
}

// The flat cap ends the stroke exactly at its endpoints; a square cap would lengthen it by half
// its width.
void stroke_line(QPainter& p, double x0, double y0, double x1, double y1, const ui::Color& c, double width) {
  QPen pen(qcolor(c));
  pen.setWidthF(width);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

class CompareCanvas final : public ui::CanvasProgram<Message> {
 public:
  explicit CompareCanvas(CompareSnapshot snap) : snap_(std::move(snap)) {}

  ui::CanvasState initial_state() const override {
    VectorizeCanvasState state;
    state.stamp = snap_.source_generation;
    return state;
  }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>, const ui::CanvasState&) const override {
    vectorize_compare_layer_draw(painter, snap_, bounds);
    vectorize_canvas_draw(painter, snap_, bounds);
  }
  ui::CanvasReply<Message> handle(ui::CanvasState& any, const ui::CanvasEvent& event, const ui::Rect& bounds) const override {
    // The pointer form of any_cast yields null when the state holds another type, so a foreign
    // state is replaced with a fresh one instead of throwing.
    auto* state = std::any_cast<VectorizeCanvasState>(&any);
    if (!state) {
      any = initial_state();
      state = std::any_cast<VectorizeCanvasState>(&any);
    }
    ui::CanvasReply<Message> out = vectorize_canvas_update(*state, snap_, event, bounds);
    std::optional<ui::Point> cursor;
    // For these event types the position is not taken as a pointer position, so the cursor falls
    // back to the default unless a drag is running.
    if (event.type != Type::Left && event.type != Type::Resized && event.type != Type::RedrawRequested) {
      cursor = event.position;
    }
    // A shape chosen by the update, such as the grabbing hand on a press, wins over the general
    // rule.
    if (!out.request.cursor) out.request.cursor = vectorize_canvas_cursor(*state, snap_, bounds, cursor);
    return out;
  }

 private:
  CompareSnapshot snap_;
};

}  // namespace

// A view set by the user is returned unchanged whatever the canvas size; only the fit follows
// width and height.
ViewTransform CompareSnapshot::view(double width, double height) const {
  if (user_view) return *user_view;
  return canvas_fit_zoom(size.width, size.height, static_cast<float>(width), static_cast<float>(height));
}

CompareSnapshot vectorize_compare_snapshot(const EditorState& state, bool dark) {
  CompareSnapshot snap;
  snap.dark = dark;
  snap.source_generation = state.source_generation;
  snap.saving = state.saving;
  snap.failure = state.status_text.has_value();
  snap.focused = state.focused_id;
  snap.user_view = state.view_transform;
  snap.size = editor_image_size(state);
  snap.viewport = state.viewport_size;
  // Without vectorize state the flag stays false, which makes both the event handler and the
  // overlay drawing return at once.
  if (!state.vectorize) return snap;
  const VectorizeState& v = *state.vectorize;
  snap.vectorize = true;
  snap.source = v.source != nullptr;
  snap.mode = v.compare_mode;
  snap.divider = v.divider;
  snap.scale_factor = v.scale_factor;
  if (state.preview && state.preview->picture) {
    snap.picture = true;
    // The image data made from this shares ownership of the whole picture while pointing at its
    // rgba member, so the pixels outlive the snapshot's source state without a copy.
    const auto& picture = state.preview->picture;
    // The cache reads the host's pixels in place.
    snap.source_image = ui::ImageData{v.picture_id, picture->width, picture->height,
                                      std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
  }
  if (v.rendered_preview) snap.rendered = ui::image_data(*v.rendered_preview);
  return snap;
}

void vectorize_compare_layer_draw(QPainter& painter, const CompareSnapshot& snap, const ui::Rect& bounds) {
  // Written as negated comparisons so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(bounds.width > 0) || !(bounds.height > 0)) return;
  const look::CompareCanvasColors colors = look::compare_canvas_colors(snap.dark);
  painter.fillRect(QRectF(bounds.x, bounds.y, bounds.width, bounds.height), qcolor(colors.background));
  const double dx = snap.divider * bounds.width;
  // Width of the source's strip from the left edge. At width 800 and divider 0.25, Split shows the
  // source over 0 to 200 and the trace over 200 to 800; Before gives the source all 800, and the
  // remaining mode gives it none.
  const double visible = snap.mode == CompareMode::Before ? bounds.width : snap.mode == CompareMode::Split ? dx : 0;
  if (snap.picture && visible > 0) {
    const ViewTransform view = snap.view(bounds.width, bounds.height);
    editor_picture_layer_draw(painter, snap.source_image,
                              ui::Rect{bounds.x + view.offset_x, bounds.y + view.offset_y, snap.size.width * view.scale,
                                       snap.size.height * view.scale},
                              ui::Rect{bounds.x, bounds.y, visible, bounds.height});
  }
  // The trace is placed over the full bounds without applying the view, unlike the source, because
  // it was rendered at the canvas's pixel size. Only the clip moves with the divider.
  if (snap.mode != CompareMode::Before && snap.rendered) {
    const double from = snap.mode == CompareMode::Split ? dx : 0;
    // A new render at the canvas's size comes with nearly every change: it
    // is drawn from its own pixels, not converted into the shared cache.
    editor_picture_layer_draw_uncached(painter, *snap.rendered, bounds,
                                       ui::Rect{bounds.x + from, bounds.y, bounds.width - from, bounds.height});
  }
}

void vectorize_canvas_draw(QPainter& painter, const CompareSnapshot& snap, const ui::Rect& bounds) {
  if (!snap.vectorize || snap.failure || !snap.picture) return;
  const look::CompareCanvasColors colors = look::compare_canvas_colors(snap.dark);
  const double w = bounds.width, h = bounds.height;
  const ViewTransform view = snap.view(w, h);
  painter.save();
  // From here to the restore, coordinates are relative to the canvas corner, matching the view
  // offsets and the local pointer position used for events.
  painter.translate(bounds.x, bounds.y);
  QPen outline(qcolor(colors.outline));
  outline.setWidthF(1);
  painter.setPen(outline);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(view.offset_x, view.offset_y, snap.size.width * view.scale, snap.size.height * view.scale));
  if (snap.mode == CompareMode::Split) {
    const bool focused = snap.focused == kDividerId;
    const double x = snap.divider * w;
    // The 4-wide shadow goes first, so the 2-wide line on top leaves 1 of it showing on each side.
    stroke_line(painter, x, 0, x, h, colors.divider_shadow, 4);
    stroke_line(painter, x, 0, x, h, colors.divider_line, 2);
    painter.fillRect(QRectF(x - 12, h / 2 - 12, 24, 24), qcolor(focused ? colors.handle_focused : colors.handle));
    const ui::Color grip = focused ? colors.grip_focused : colors.grip;
    stroke_line(painter, x - 2, h / 2 - 8, x - 2, h / 2 + 8, grip, 1);
    stroke_line(painter, x + 2, h / 2 - 8, x + 2, h / 2 + 8, grip, 1);
  }
  if (snap.focused == kCanvasId) {
    QPen ring(qcolor(colors.focus_ring));
    ring.setWidthF(2);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 because a pen of width 2 straddles the rectangle's edge; the ring then stays
    // within the canvas. The max keeps the size from going negative on a canvas narrower than 2.
    painter.drawRect(QRectF(1, 1, std::max(w - 2, 0.0), std::max(h - 2, 0.0)));
  }
  painter.restore();
}

ui::CanvasReply<Message> vectorize_canvas_update(VectorizeCanvasState& state, const CompareSnapshot& snap,
                                                 const ui::CanvasEvent& event, const ui::Rect& bounds) {
  if (!snap.vectorize) return {};
  // A new source ends a drag begun on the old one, since press_view describes the earlier
  // picture's placement.
  if (state.stamp != snap.source_generation) {
    state.drag = CanvasDrag::None;
    state.stamp = snap.source_generation;
  }
  if (event.type == Type::Resized || event.type == Type::RedrawRequested) {
    // Compared as float because the snapshot stores a float: a double such as 1.1 never equals its
    // float value, and the message would repeat on every redraw.
    if (event.scale_factor > 0 && std::isfinite(event.scale_factor) &&
        static_cast<float>(event.scale_factor) != snap.scale_factor) {
      // One message per event: the size follows on the redraw asked for.
      ui::CanvasReply<Message> r = reply(Message(msg::Vectorize{ScaleFactorChanged{static_cast<float>(event.scale_factor)}}));
      r.request.redraw_after = std::chrono::milliseconds(0);
      return r;
    }
    const double w = event.type == Type::Resized ? event.width : bounds.width;
    const double h = event.type == Type::Resized ? event.height : bounds.height;
    const std::pair<float, float> size{static_cast<float>(w), static_cast<float>(h)};
    // Sent only on a difference; otherwise each redraw would report the same size again.
    if (size != snap.viewport) return reply(Message(msg::ViewportResized{size}));
    return {};
  }
  if (locked(snap)) {
    state.drag = CanvasDrag::None;
    return {};
  }
  const ui::Point local{event.position.x - bounds.x, event.position.y - bounds.y};
  const std::pair<float, float> canvas_size{static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
  switch (event.type) {
    case Type::Pressed: {
      if (event.button != ui::MouseButton::Left && event.button != ui::MouseButton::Middle) return {};
      if (!inside(bounds, event.position)) return {};
      // Position and view are recorded together, as panning computes every later offset from this
      // pair.
      state.press_at = local;
      state.press_view = snap.view(bounds.width, bounds.height);
      ui::CanvasReply<Message> r;
      r.request.capture = ui::CanvasRequest::Capture::Grab;
      r.request.cursor = ui::CursorShape::Grabbing;
      // The grab zone runs the full height, not just the handle. At width 800 and divider 0.5 the
      // line is at 400, so presses from 388 to 412 take the divider and others pan.
      if (snap.mode == CompareMode::Split && std::abs(local.x - snap.divider * bounds.width) <= kDividerGrab) {
        state.drag = CanvasDrag::Divider;
        // Sends the divider's present value, so the press alone moves nothing; the first move then
        // places the line under the pointer.
        r.message = activate(std::string(kDividerId), msg::Vectorize{SetDivider{snap.divider}});
      } else {
        state.drag = CanvasDrag::Pan;
        r.message = activate(std::string(kCanvasId), msg::ViewChanged{state.press_view, canvas_size});
      }
      return r;
    }
    case Type::Moved: {
      if (state.drag == CanvasDrag::Divider) {
        // A pointer at 200 on a canvas 800 wide gives 0.25. The max avoids division by zero, and a
        // drag past an edge yields a value outside 0 to 1, passed on as it is.
        const float position = static_cast<float>(local.x / std::max(bounds.width, 1.0));
        return reply(Message(msg::Vectorize{SetDivider{position}}), ui::CursorShape::Grabbing);
      }
      if (state.drag == CanvasDrag::Pan) {
        // Starts from the view at the press, not the current one, so moves don't add up twice:
        // offset 30, pressed at 100 and now at 120, gives 50 however many moves came between.
        ViewTransform view = state.press_view;
        view.offset_x += local.x - state.press_at.x;
        view.offset_y += local.y - state.press_at.y;
        return reply(Message(msg::ViewChanged{view, canvas_size}), ui::CursorShape::Grabbing);
      }
      return {};
    }
    case Type::Released:
    case Type::FocusLost: {
      state.drag = CanvasDrag::None;
      ui::CanvasReply<Message> r;
      r.request.capture = ui::CanvasRequest::Capture::Release;
      return r;
    }
    case Type::Wheel: {
      if (!inside(bounds, event.position)) return {};
      // Pixel deltas take precedence, and a wheel line counts as 20 pixels. The exponential makes
      // steps multiply evenly: one line gives exp(0.1), about 1.105, and one line back cancels it
      // exactly.
      const double delta = event.wheel_pixels.y != 0 ? event.wheel_pixels.y : event.wheel_lines.y * 20;
      const double factor = std::exp(delta / 200);
      const ViewTransform current = snap.view(bounds.width, bounds.height);
      // The fit scale is worked out afresh for this canvas size, even when the current view is the
      // user's own.
      const double fit = canvas_fit_zoom(snap.size.width, snap.size.height, canvas_size.first, canvas_size.second).scale;
      const ViewTransform next = canvas_zoom_at(current, factor, static_cast<float>(local.x), static_cast<float>(local.y), fit);
      return reply(Message(msg::ViewChanged{next, canvas_size}));
    }
    default: return {};
  }
}

ui::CursorShape vectorize_canvas_cursor(const VectorizeCanvasState& state, const CompareSnapshot& snap,
                                        const ui::Rect& bounds, std::optional<ui::Point> cursor) {
  // Checked before the bounds, so the grabbing hand stays while a drag leaves the canvas.
  if (state.drag != CanvasDrag::None) return ui::CursorShape::Grabbing;
  if (cursor && inside(bounds, *cursor) && !locked(snap)) return ui::CursorShape::Grab;
  return ui::CursorShape::Default;
}

EditorElement vectorize_compare_canvas(const EditorState& state, const look::Theme& theme) {
  // The snapshot is fixed here, so state changes reach the canvas only when the view is built
  // again.
  auto program = std::make_shared<const CompareCanvas>(vectorize_compare_snapshot(state, theme.dark));
  return ui::canvas<Message>(std::move(program), ui::Length::fill(), ui::Length::fill())
      .id(std::string(kCanvasId))
      .focusable(true);
}

}  // namespace quorvanta::desktop::editor::vectorize
