/*
 * Draws the composed preview with its busy spinner and focus ring, and turns pointer, wheel and
 * resize events into messages. The canvas works from a model taken out of the editor state and
 * never changes the view itself: a pan, a zoom or a new size goes out as a message and shows once
 * a later model carries it. What must last between events, such as the drag's start and the
 * spinner frame, lives in the canvas state the caller passes in. Event handling changes that
 * state; painting only reads it.
 */
#include "desktop/editor/backdrop/backdrop_canvas.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/editor/backdrop/backdrop.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
using namespace std::chrono_literals;

constexpr auto kBusyDelay = 150ms;
constexpr auto kSpinnerStep = 80ms;
constexpr double kLineStep = 24;  // pixels a wheel line stands for

QColor qcolor(std::uint8_t r, std::uint8_t g, std::uint8_t b, double alpha = 1) {
  QColor c(r, g, b);
  c.setAlphaF(alpha);
  return c;
}
QColor accent(bool dark, double alpha = 1) { return dark ? qcolor(0x90, 0xB0, 0xFF, alpha) : qcolor(0x24, 0x57, 0xD6, alpha); }

bool inside(const ui::Point& p, const ui::Rect& b) {
  return p.x >= b.x && p.y >= b.y && p.x < b.x + b.width && p.y < b.y + b.height;
}

// The stored view, or the fit of the composed canvas into the bounds.
ViewTransform current_view(const BackdropCanvasModel& m, const ui::Rect& b) {
  if (m.view) return *m.view;
  return canvas_fit_zoom(m.canvas_pixels.first, m.canvas_pixels.second, static_cast<float>(b.width),
                         static_cast<float>(b.height));
}

// Reported and compared sizes both go through this cast, so the exact comparison in update can
// settle.
std::pair<float, float> size_of(const ui::Rect& b) { return {static_cast<float>(b.width), static_cast<float>(b.height)}; }

}  // namespace

BackdropCanvasModel backdrop_canvas_model(const EditorState& s, bool dark) {
  BackdropCanvasModel m;
  m.has_backdrop = s.backdrop.has_value();
  // This is the editor's preview, not the composed one copied below, so drag and wheel can work
  // before a first composition exists.
  m.loaded = s.preview.has_value();
  m.saving = s.saving;
  m.focused = s.focused_id == kBackdropCanvasId;
  m.dark = dark;
  m.generation = s.source_generation;
  m.viewport = s.viewport_size;
  m.view = s.view_transform;
  if (s.backdrop) {
    m.canvas_pixels = s.backdrop->canvas_pixels;
    m.preview = s.backdrop->preview;
    m.preview_started = s.backdrop->preview_started;
  }
  return m;
}

// Without a stored view the canvas is centred with 24 pixels free on each side: 1600 x 900 in 848
// x 648 gives min(800 / 1600, 600 / 900) = 0.5, placed at (24, 99). This fit must agree with
// canvas_fit_zoom, from which a drag starts, or the picture would jump on the first move. A zero
// canvas size counts as 1 only in the divisions, so the rectangle comes out empty.
ui::Rect backdrop_preview_rect(const BackdropCanvasModel& m, double width, double height) {
  const double cw = std::max<std::uint32_t>(m.canvas_pixels.first, 1);
  const double ch = std::max<std::uint32_t>(m.canvas_pixels.second, 1);
  double s = 1, x = 0, y = 0;
  if (m.view) {
    s = m.view->scale;
    x = m.view->offset_x;
    y = m.view->offset_y;
  } else {
    const double a = std::max(width - 48, 1.0) / cw;
    const double b = std::max(height - 48, 1.0) / ch;
    s = std::isnan(b) ? a : std::min(a, b);
    x = (width - m.canvas_pixels.first * s) / 2;
    y = (height - m.canvas_pixels.second * s) / 2;
  }
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(x + m.canvas_pixels.first * s);
  const float bottom = static_cast<float>(y + m.canvas_pixels.second * s);
  return ui::Rect{left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

BackdropCanvas::BackdropCanvas(BackdropCanvasModel model, BackdropClock now)
    : model_(std::move(model)), now_(std::move(now)) {}

std::chrono::steady_clock::time_point BackdropCanvas::now() const {
  return now_ ? now_() : std::chrono::steady_clock::now();
}

// Starting at the current generation keeps the first event from counting as a change of picture.
ui::CanvasState BackdropCanvas::initial_state() const {
  BackdropCanvasState state;
  state.seen_generation = model_.generation;
  return state;
}

void BackdropCanvas::paint(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>,
                           const ui::CanvasState& state) const {
  // The state is const here, so one of a foreign type is drawn as a default state; handle replaces
  // it instead.
  const auto* own = std::any_cast<BackdropCanvasState>(&state);
  draw_with(painter, bounds, own ? *own : BackdropCanvasState{});
}

void BackdropCanvas::draw_with(QPainter& painter, const ui::Rect& bounds, const BackdropCanvasState& state) const {
  const double w = bounds.width, h = bounds.height;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Painting takes the canvas's top left corner as (0, 0), whereas event positions share the
  // coordinates of bounds and need its origin subtracted.
  painter.fillRect(QRectF(0, 0, w, h), model_.dark ? qcolor(0x2A, 0x30, 0x3B) : qcolor(0xF2, 0xF4, 0xF8));
  if (model_.has_backdrop && model_.preview) {
    const QImage image = ui::ImageCache::shared().get(ui::image_data(*model_.preview));
    const ui::Rect r = backdrop_preview_rect(model_, w, h);
    if (!image.isNull()) painter.drawImage(QRectF(r.x, r.y, r.width, r.height), image);
  }
  if (model_.has_backdrop && model_.preview_started) {
    const auto started = *model_.preview_started;
    const auto t = now();
    if (t > started && t - started > kBusyDelay) {
      painter.setPen(Qt::NoPen);
      for (int i = 0; i < 12; ++i) {
        // Since y grows downwards, the lit dot runs clockwise: dot 3 lies at (w - 20, 26),
        // directly below the centre.
        const double angle = i * 2 * std::numbers::pi / 12;
        painter.setBrush(accent(model_.dark, i == state.spinner_frame ? 1.0 : 0.25));
        painter.drawEllipse(QPointF(w - 20 + 6 * std::cos(angle), 20 + 6 * std::sin(angle)), 1.3, 1.3);
      }
    }
  }
  if (model_.focused) {
    QPen pen(accent(model_.dark));
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2 pixel pen is centred on its line, so the inset of 1 keeps the whole ring within the
    // canvas.
    painter.drawRect(QRectF(1, 1, std::max(w - 2, 0.0), std::max(h - 2, 0.0)));
  }
  painter.restore();
}

ui::CanvasReply<Message> BackdropCanvas::handle(ui::CanvasState& state, const ui::CanvasEvent& event,
                                                const ui::Rect& bounds) const {
  auto* own = std::any_cast<BackdropCanvasState>(&state);
  if (own == nullptr) {
    state = std::any_cast<BackdropCanvasState>(initial_state());
    own = std::any_cast<BackdropCanvasState>(&state);
  }
  return update(*own, event, bounds);
}

ui::CanvasReply<Message> BackdropCanvas::update(BackdropCanvasState& st, const ui::CanvasEvent& event,
                                                const ui::Rect& bounds) const {
  ui::CanvasReply<Message> reply;
  if (!model_.has_backdrop) return reply;
  // A drag's starting view belongs to the picture it began on, so a new generation ends the drag.
  if (model_.generation != st.seen_generation) {
    st.dragging = false;
    st.seen_generation = model_.generation;
  }
  // Handled ahead of the loaded and saving check, so the size is reported and the spinner keeps
  // turning in those states too.
  if (event.type == Type::Resized || event.type == Type::RedrawRequested) {
    if (size_of(bounds) != model_.viewport) {
      reply.message = Message(msg::ViewportResized{size_of(bounds)});
      return reply;
    }
    if (event.type == Type::RedrawRequested && model_.preview_started) {
      st.spinner_frame = static_cast<std::uint8_t>((st.spinner_frame + 1) % 12);
      const auto started = *model_.preview_started;
      const auto t = now();
      if (t < started || t - started < kBusyDelay) {
        // Painting needs strictly more than the delay, hence the extra millisecond, and rounding
        // up avoids waking early. At 40 ms after the start the next redraw is due in 111 ms.
        const auto due = started + kBusyDelay + 1ms;
        reply.request.redraw_after = std::chrono::ceil<std::chrono::milliseconds>(due > t ? due - t : due - due);
      } else {
        reply.request.redraw_after = kSpinnerStep;
      }
    }
    return reply;
  }
  if (!model_.loaded || model_.saving) {
    st.dragging = false;
    return reply;
  }
  switch (event.type) {
    case Type::Moved:
      if (st.dragging) {
        // Each move applies the whole distance from the press to the view held then, so rounding
        // does not build up and a skipped move loses nothing.
        ViewTransform view = st.press_view;
        view.offset_x += event.position.x - bounds.x - st.press_point.x;
        view.offset_y += event.position.y - bounds.y - st.press_point.y;
        reply.message = Message(msg::ViewChanged{view, size_of(bounds)});
      }
      return reply;
    case Type::Pressed:
      if ((event.button == ui::MouseButton::Left || event.button == ui::MouseButton::Middle) &&
          inside(event.position, bounds)) {
        st.press_point = ui::Point{event.position.x - bounds.x, event.position.y - bounds.y};
        st.press_view = current_view(model_, bounds);
        st.dragging = true;
        reply.message = Message(msg::FieldSubmitted{std::string(kBackdropCanvasId),
                                                    std::make_shared<const Message>(msg::FocusCanvas{})});
        reply.request.take_focus = true;
        reply.request.capture = ui::CanvasRequest::Capture::Grab;
      }
      return reply;
    case Type::Released:
      st.dragging = false;
      reply.request.capture = ui::CanvasRequest::Capture::Release;
      return reply;
    case Type::Wheel: {
      if (!inside(event.position, bounds)) return reply;
      // Pixel deltas win when present; otherwise lines are converted.
      const double dy = event.wheel_pixels.y != 0 ? event.wheel_pixels.y : event.wheel_lines.y * kLineStep;
      // The exponential makes equal steps up and down cancel out: one line gives exp(0.12), about
      // 1.13, and one line back gives its inverse.
      const double factor = std::exp(dy / 200);
      const ViewTransform view = current_view(model_, bounds);
      const double fit = canvas_fit_zoom(model_.canvas_pixels.first, model_.canvas_pixels.second,
                                         static_cast<float>(bounds.width), static_cast<float>(bounds.height))
                             .scale;
      const ViewTransform zoomed =
          canvas_zoom_at(view, factor, static_cast<float>(event.position.x - bounds.x),
                         static_cast<float>(event.position.y - bounds.y), fit);
      reply.message = Message(msg::ViewChanged{zoomed, size_of(bounds)});
      return reply;
    }
    case Type::FocusLost: st.dragging = false; return reply;
    default: return reply;
  }
}

}  // namespace quorvanta::desktop::editor
