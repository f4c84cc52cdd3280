/*
 * Paints the crop rectangle over the picture and turns mouse, touch, wheel and key events into
 * messages. The editor state is read but never written here: a drag or zoom goes out as a
 * CropRectChanged or ViewChanged message. What has to last between events, such as the drag, the
 * touches and the held Space key, lives in CropCanvasState. CropOverlay joins the two, passing
 * events to crop_canvas_update and painting to crop_canvas_draw.
 */
#include "desktop/editor/video_crop/video_crop_canvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::editor::crop {
namespace {

using Type = ui::CanvasEvent::Type;
using Capture = ui::CanvasRequest::Capture;

QColor ink(double alpha) { return QColor(24, 32, 42, static_cast<int>(std::lround(alpha * 255))); }
QColor shade(double alpha) { return QColor(15, 20, 28, static_cast<int>(std::lround(alpha * 255))); }
QColor white(double alpha = 1) { return QColor(255, 255, 255, static_cast<int>(std::lround(alpha * 255))); }

// The picture's address serves as its identity and is compared, not read through; null means
// nothing is loaded.
const void* picture_key(const EditorState& state) {
  if (!state.preview) return nullptr;
  return state.preview->picture.get();
}

ViewTransform view_of(const EditorState& state, const ui::Rect& bounds) {
  return editor_fit_transform(state, static_cast<float>(bounds.width), static_cast<float>(bounds.height));
}

std::pair<float, float> size_of(const ui::Rect& bounds) {
  return {static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
}

bool inside(const ui::Rect& bounds, const ui::Point& p) {
  return p.x >= bounds.x && p.y >= bounds.y && p.x < bounds.x + bounds.width && p.y < bounds.y + bounds.height;
}

ui::Point relative(const ui::Rect& bounds, const ui::Point& p) { return {p.x - bounds.x, p.y - bounds.y}; }

ui::CanvasReply<Message> reply(std::optional<Message> m, Capture capture = Capture::Keep) {
  ui::CanvasReply<Message> r;
  r.message = std::move(m);
  r.request.capture = capture;
  return r;
}

void end_drag(CropCanvasState& c) { c.drag.kind = HandleKind::None; }

ui::CursorShape cursor_of_kind(HandleKind kind) {
  switch (kind) {
    case HandleKind::Top: case HandleKind::Bottom: return ui::CursorShape::ResizeVertical;
    case HandleKind::Left: case HandleKind::Right: return ui::CursorShape::ResizeHorizontal;
    case HandleKind::TopRight: case HandleKind::BottomLeft: return ui::CursorShape::ResizeAntiDiagonal;
    case HandleKind::BottomRight: case HandleKind::TopLeft: return ui::CursorShape::ResizeDiagonal;
    default: break;
  }
  if (kind == kNewSelection) return ui::CursorShape::Crosshair;
  return ui::CursorShape::Default;
}

ui::CanvasReply<Message> zoom(const EditorState& state, const ui::Rect& bounds, double factor, ui::Point anchor) {
  const ImageSize content = editor_display_size(state);
  const auto [bw, bh] = size_of(bounds);
  const double fit = canvas_fit_zoom(content.width, content.height, bw, bh).scale;
  const ViewTransform next = canvas_zoom_at(view_of(state, bounds), factor, static_cast<float>(anchor.x),
                                            static_cast<float>(anchor.y), fit);
  return reply(Message(msg::ViewChanged{next, size_of(bounds)}), Capture::Grab);
}

ui::CanvasReply<Message> touch(const EditorState& state, CropCanvasState& c, const ui::CanvasEvent& event,
                               const ui::Rect& bounds) {
  // The list is updated in place below, so the old positions are copied first for the pinch to
  // compare with.
  const std::vector<ui::TouchPoint> before = c.touches;
  for (const ui::TouchPoint& t : event.touches) {
    const auto known = std::find_if(c.touches.begin(), c.touches.end(), [&](const auto& k) { return k.id == t.id; });
    if (t.state == ui::TouchPoint::State::Released) {
      if (known != c.touches.end()) c.touches.erase(known);
    } else if (known != c.touches.end()) {
      known->position = t.position;
    } else if (t.state == ui::TouchPoint::State::Pressed && inside(bounds, t.position)) {
      c.touches.push_back(t);
    }
  }
  // The event that adds or lifts the second finger must not zoom, for it has no pair of distances
  // to compare.
  if (c.touches.size() != 2 || before.size() != 2 || !state.preview) return reply(std::nullopt);
  const auto distance = [](const std::vector<ui::TouchPoint>& p) {
    return std::hypot(p[0].position.x - p[1].position.x, p[0].position.y - p[1].position.y);
  };
  const double d0 = distance(before), d1 = distance(c.touches);
  // Fingers that go from 100 to 120 pixels apart zoom by 1.2 around their midpoint. The negated
  // test turns away a zero distance, which would spoil the division, and NaN as well.
  if (!(d0 > 0 && d1 > 0) || d0 == d1) return reply(std::nullopt);
  const ui::Point mid{(c.touches[0].position.x + c.touches[1].position.x) / 2,
                      (c.touches[0].position.y + c.touches[1].position.y) / 2};
  return zoom(state, bounds, d1 / d0, relative(bounds, mid));
}

}  // namespace

// The order of the checks matters: a new picture first drops the old gesture, then sizes are
// reported even while saving, then a running save blocks the rest. Events that get past these go
// through the switch.
ui::CanvasReply<Message> crop_canvas_update(const EditorState& state, CropCanvasState& c, const ui::CanvasEvent& event,
                                            const ui::Rect& bounds) {
  // A drag holds the start rectangle of the picture it began on, so it must not carry on over
  // another one.
  if (picture_key(state) != c.picture_key) {
    end_drag(c);
    c.touches.clear();
    c.picture_key = picture_key(state);
  }
  if (event.type == Type::Resized || event.type == Type::RedrawRequested) {
    const auto size = size_of(bounds);
    // The size is remembered as soon as it is sent. Otherwise each redraw before the state catches
    // up would send the same message again.
    if (size != state.viewport_size && c.published_size != size) {
      c.published_size = size;
      return reply(Message(msg::ViewportResized{size}));
    }
    return reply(std::nullopt);
  }
  // Gestures are dropped, not paused, so a drag does not resume when the save ends and a fresh
  // press is needed.
  if (state.saving) {
    end_drag(c);
    c.touches.clear();
    c.space_held = false;
    return reply(std::nullopt);
  }
  const bool loaded = state.preview.has_value();
  const ImageSize image = editor_image_size(state);
  ui::CanvasReply<Message> out = reply(std::nullopt);
  switch (event.type) {
    case Type::KeyPressed:
      if (event.key.named == ui::Key::Named::Space) c.space_held = true;
      c.modifiers = event.modifiers;
      break;
    case Type::KeyReleased:
      if (event.key.named == ui::Key::Named::Space) c.space_held = false;
      c.modifiers = event.modifiers;
      break;
    // The key releases may go to another window after this, so held keys are forgotten now rather
    // than left stuck.
    case Type::FocusLost:
      c.space_held = false;
      end_drag(c);
      c.modifiers = 0;
      break;
    case Type::Pressed: {
      if (!loaded || !inside(bounds, event.position)) break;
      const bool middle = event.button == ui::MouseButton::Middle;
      if (!middle && event.button != ui::MouseButton::Left) break;
      const ui::Point at = relative(bounds, event.position);
      const ViewTransform view = view_of(state, bounds);
      // The middle button, or the left one with Space held, pans; a plain left press takes its
      // kind from what lies under the cursor.
      HandleKind kind = kPanDrag;
      if (!middle && !c.space_held) {
        kind = crop_drag_kind_at(state.crop_rect, image, view, static_cast<float>(at.x), static_cast<float>(at.y));
      }
      c.drag = CropDrag{at, state.crop_rect, view, kind};
      out = reply(Message(msg::FocusCanvas{}), Capture::Grab);
      break;
    }
    case Type::Moved: {
      c.modifiers = event.modifiers;
      if (c.drag.kind == HandleKind::None) break;
      const ui::Point at = relative(bounds, event.position);
      // A preset's ratio wins. Without one, Shift locks the shape the rectangle had at the press,
      // so 400 × 300 gives 4:3; this holds for a new selection too. The height test avoids a
      // division by zero.
      auto ratio = aspect_preset_ratio(state.aspect_preset, image);
      const bool shift = (event.modifiers & ui::kShift) != 0;
      if (!ratio && shift && c.drag.start_rect.height > 0) {
        ratio = c.drag.start_rect.width / c.drag.start_rect.height;
      }
      const bool symmetric = (event.modifiers & ui::kAlt) != 0;
      // An empty result means a pan. The view then shifts by the cursor's distance without a
      // division by the scale, since the offsets are in canvas pixels as well.
      if (auto rect = crop_drag_rect(c.drag, ratio.has_value(), symmetric, image, at.x, at.y, ratio.value_or(1))) {
        out = reply(Message(msg::CropRectChanged{*rect}), Capture::Grab);
      } else {
        const ViewTransform& v = c.drag.start_view;
        const ViewTransform moved{v.scale, v.offset_x + (at.x - c.drag.start.x), v.offset_y + (at.y - c.drag.start.y)};
        out = reply(Message(msg::ViewChanged{moved, size_of(bounds)}), Capture::Grab);
      }
      break;
    }
    case Type::Released:
      if (event.button != ui::MouseButton::Left && event.button != ui::MouseButton::Middle) break;
      if (c.drag.kind == HandleKind::None) break;
      end_drag(c);
      out = reply(std::nullopt, Capture::Release);
      break;
    case Type::Wheel: {
      if (!loaded || !inside(bounds, event.position)) break;
      const bool lines = event.wheel_pixels.y == 0;
      const double delta = lines ? event.wheel_lines.y : event.wheel_pixels.y;
      if (delta == 0) break;
      out = zoom(state, bounds, crop_wheel_factor(delta, lines), relative(bounds, event.position));
      break;
    }
    case Type::Touch: out = touch(state, c, event, bounds); break;
    default: break;
  }
  // Set after the switch, so that the cursor already reflects a drag begun or ended by this event.
  // The early returns above leave it unset.
  out.request.cursor = crop_canvas_cursor(state, c, bounds, event.position);
  return out;
}

// The tests run from strongest to weakest: a save, then Space, then a running drag, then the
// hover. A drag thus keeps its cursor when the pointer leaves the canvas.
ui::CursorShape crop_canvas_cursor(const EditorState& state, const CropCanvasState& c, const ui::Rect& bounds,
                                   std::optional<ui::Point> cursor) {
  if (state.saving) return ui::CursorShape::Default;
  if (c.space_held) return ui::CursorShape::Grabbing;
  if (c.drag.kind != HandleKind::None) {
    if (c.drag.kind == kPanDrag || c.drag.kind == HandleKind::Move) return ui::CursorShape::Grabbing;
    return cursor_of_kind(c.drag.kind);
  }
  if (!cursor || !inside(bounds, *cursor) || !state.preview) return ui::CursorShape::Default;
  const ui::Point at = relative(bounds, *cursor);
  const HandleKind kind = crop_drag_kind_at(state.crop_rect, editor_image_size(state), view_of(state, bounds),
                                            static_cast<float>(at.x), static_cast<float>(at.y));
  if (kind == HandleKind::Move) return ui::CursorShape::Grab;
  return cursor_of_kind(kind);
}

void crop_canvas_draw(QPainter& painter, const EditorState& state, const CropCanvasState& c, const ui::Rect& bounds,
                      bool dark) {
  if (!state.preview) return;
  const ImageSize image = editor_image_size(state);
  const ViewTransform v = view_of(state, bounds);
  CropRect r{std::round(state.crop_rect.x), std::round(state.crop_rect.y), std::round(state.crop_rect.width),
             std::round(state.crop_rect.height)};
  // Rounding can push an edge past the picture, so the clamp comes second: in a picture 100 wide,
  // x = 0.5 and width 99.5 round to 1 and 100, which would end at 101.
  r = crop_rect_clamp(r, image.width, image.height);
  const double bx = bounds.x, by = bounds.y;
  // Both rectangles are in the painter's coordinates: canvas origin, plus view offset, plus scaled
  // picture pixels. With origin 10, offset 20 and scale 0.5, a crop at x = 100 starts at 10 + 20 +
  // 50 = 80.
  const QRectF picture(bx + v.offset_x, by + v.offset_y, image.width * v.scale, image.height * v.scale);
  const QRectF box(bx + v.offset_x + r.x * v.scale, by + v.offset_y + r.y * v.scale, r.width * v.scale,
                   r.height * v.scale);
  painter.save();
  // A zoomed picture can be larger than the canvas, so the painting is clipped; the restore at the
  // end undoes this along with the pen, font and hint changes.
  painter.setClipRect(QRectF(bx, by, bounds.width, bounds.height));

  // Outline of the picture, then the dimming outside the crop.
  painter.setPen(QPen(dark ? QColor(58, 66, 80) : QColor(213, 219, 229), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(picture.adjusted(-0.5, -0.5, 0.5, 0.5));
  const QColor dim = shade(0.5);
  // The top and bottom strips span the picture's width and the side strips just the crop's height.
  // They must not overlap, as a half-transparent colour laid twice would show darker corners.
  painter.fillRect(QRectF(picture.left(), picture.top(), picture.width(), box.top() - picture.top()), dim);
  painter.fillRect(QRectF(picture.left(), box.bottom(), picture.width(), picture.bottom() - box.bottom()), dim);
  painter.fillRect(QRectF(picture.left(), box.top(), box.left() - picture.left(), box.height()), dim);
  painter.fillRect(QRectF(box.right(), box.top(), picture.right() - box.right(), box.height()), dim);

  // The border: a dark line outside, white bands inside, a dark line within.
  painter.setPen(QPen(ink(0.4), 1));
  painter.drawRect(box.adjusted(-0.5, -0.5, 0.5, 0.5));
  const double bw = std::min(2.0, box.width()), bh = std::min(2.0, box.height());
  painter.fillRect(QRectF(box.left(), box.top(), box.width(), bh), white());
  painter.fillRect(QRectF(box.left(), box.bottom() - bh, box.width(), bh), white());
  painter.fillRect(QRectF(box.left(), box.top(), bw, box.height()), white());
  painter.fillRect(QRectF(box.right() - bw, box.top(), bw, box.height()), white());
  // The inset takes 2.5 from each side, 5 in all, so a smaller box would turn inside out. The pen
  // is still the dark one set for the outer line.
  if (box.width() > 5 && box.height() > 5) painter.drawRect(box.adjusted(2.5, 2.5, -2.5, -2.5));

  // Thirds while a drag of this picture runs.
  if (c.drag.kind != HandleKind::None && c.picture_key == picture_key(state) && !state.saving) {
    for (int i = 1; i <= 2; ++i) {
      // The half pixel puts the line on a pixel's centre: a box at 10 with width 300 gets lines at
      // 110.5 and 210.5. Each white line has a dark one beside it, so that it shows on bright and
      // dark pictures.
      const double x = std::round(box.left() + box.width() * i / 3) + 0.5;
      const double y = std::round(box.top() + box.height() * i / 3) + 0.5;
      painter.setPen(QPen(white(0.55), 1));
      painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
      painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
      painter.setPen(QPen(ink(0.4), 1));
      painter.drawLine(QPointF(x + 1, box.top()), QPointF(x + 1, box.bottom()));
      painter.drawLine(QPointF(box.left(), y + 1), QPointF(box.right(), y + 1));
    }
  }

  // The handles.
  painter.setRenderHint(QPainter::Antialiasing);
  if (!state.saving) {
    const double cx = box.center().x(), cy = box.center().y();
    const QPointF points[] = {{box.left(), box.top()},  {cx, box.top()},        {box.right(), box.top()},
                              {box.right(), cy},        {box.right(), box.bottom()}, {cx, box.bottom()},
                              {box.left(), box.bottom()}, {box.left(), cy}};
    for (const QPointF& p : points) {
      const QRectF handle(p.x() - 6, p.y() - 6, 12, 12);
      QPainterPath path;
      path.addRoundedRect(handle, 3, 3);
      painter.fillPath(path, white());
      painter.setPen(QPen(ink(0.4), 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(handle.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }
  }

  // The size label on its pill, below the rectangle when it fits.
  QFont font("Inter");
  font.setPixelSize(12);
  painter.setFont(font);
  const QString text = QString::fromStdString(crop_size_label(state.crop_rect, image));
  const QFontMetricsF metrics(font);
  const double tw = metrics.horizontalAdvance(text), th = 12 * 1.2;
  const double pw = std::min(tw + 16, bounds.width), ph = std::min(th + 8, bounds.height);
  double px = box.center().x() - pw / 2;
  // Below the crop the label needs up to 8 + 22.4 + 4 = 34.4 pixels of picture; with less room it
  // moves inside, above the crop's bottom edge.
  double py = box.bottom() + 8 + ph + 4 <= picture.bottom() ? box.bottom() + 8 : box.bottom() - 8 - ph;
  // The upper limit is raised to the lower one where the visible part is narrower than the pill,
  // because std::clamp requires that the limits not cross. The left margin wins then, and the top
  // margin likewise for py.
  px = std::clamp(px, std::max(picture.left() + 4, bx), std::max(std::min(picture.right() - 4, bx + bounds.width) - pw,
                                                                  std::max(picture.left() + 4, bx)));
  py = std::clamp(py, std::max(picture.top() + 4, by), std::max(std::min(picture.bottom() - 4, by + bounds.height) - ph,
                                                                 std::max(picture.top() + 4, by)));
  QPainterPath pill;
  pill.addRoundedRect(QRectF(px, py, pw, ph), 6, 6);
  painter.fillPath(pill, shade(0.78));
  painter.setPen(white());
  // drawText takes the baseline, so the ascent is added after centring the font's height in the
  // 14.4 pixel line.
  painter.drawText(QPointF(px + 8, py + 4 + (th - metrics.height()) / 2 + metrics.ascent()), text);
  painter.restore();
}

namespace {

class CropOverlay final : public ui::CanvasProgram<Message> {
 public:
  CropOverlay(std::shared_ptr<const EditorState> state, bool dark) : state_(std::move(state)), dark_(dark) {}
  ui::CanvasState initial_state() const override {
    CropCanvasState c;
    c.picture_key = picture_key(*state_);
    return c;
  }
  void paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>,
             const ui::CanvasState& state) const override {
    // Painting cannot replace the state, so a value of another type is drawn as if no gesture ran.
    const auto* c = std::any_cast<CropCanvasState>(&state);
    crop_canvas_draw(painter, *state_, c ? *c : CropCanvasState{}, bounds, dark_);
  }
  ui::CanvasReply<Message> handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                  const ui::Rect& bounds) const override {
    auto* c = std::any_cast<CropCanvasState>(&state);
    // Here the state may be written, so a value of another type is replaced by a fresh one, after
    // which the cast succeeds.
    if (c == nullptr) {
      state = initial_state();
      c = std::any_cast<CropCanvasState>(&state);
    }
    return crop_canvas_update(*state_, *c, event, bounds);
  }

 private:
  std::shared_ptr<const EditorState> state_;
  bool dark_;
};

}  // namespace

// The id is the one crop_focus_order lists first, so the two have to change together.
EditorElement crop_canvas_overlay(std::shared_ptr<const EditorState> state, bool dark) {
  return ui::canvas<Message>(std::make_shared<CropOverlay>(std::move(state), dark), ui::Length::fill(),
                             ui::Length::fill())
      .id("crop-canvas")
      .focusable(true);
}

}  // namespace quorvanta::desktop::editor::crop
