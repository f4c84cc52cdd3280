#include "desktop/ui/canvas_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include "desktop/ui/host_window.h"

namespace quorvanta::desktop::ui {
namespace {

MouseButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    case Qt::BackButton: return MouseButton::Back;
    case Qt::ForwardButton: return MouseButton::Forward;
    default: break;
  }
  return MouseButton::None;
}

Qt::CursorShape qt_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Default: return Qt::ArrowCursor;
    case CursorShape::Pointer: return Qt::PointingHandCursor;
    case CursorShape::Crosshair: return Qt::CrossCursor;
    case CursorShape::Text: return Qt::IBeamCursor;
    case CursorShape::Grab: return Qt::OpenHandCursor;
    case CursorShape::Grabbing: return Qt::ClosedHandCursor;
    case CursorShape::Move: return Qt::SizeAllCursor;
    case CursorShape::NotAllowed: return Qt::ForbiddenCursor;
    case CursorShape::ResizeHorizontal: return Qt::SizeHorCursor;
    case CursorShape::ResizeVertical: return Qt::SizeVerCursor;
    case CursorShape::ResizeDiagonal: return Qt::SizeFDiagCursor;
    case CursorShape::ResizeAntiDiagonal: return Qt::SizeBDiagCursor;
    case CursorShape::Hidden: return Qt::BlankCursor;
  }
  return Qt::ArrowCursor;
}

TouchPoint::State touch_state(QEventPoint::State s) {
  switch (s) {
    case QEventPoint::Pressed: return TouchPoint::State::Pressed;
    case QEventPoint::Released: return TouchPoint::State::Released;
    case QEventPoint::Stationary: return TouchPoint::State::Stationary;
    default: break;
  }
  return TouchPoint::State::Moved;
}

CanvasEvent pointer_event(CanvasEvent::Type type, const QSinglePointEvent& e) {
  CanvasEvent out;
  out.type = type;
  out.position = Point{e.position().x(), e.position().y()};
  out.button = button_of(e.button());
  out.modifiers = modifiers_from_qt(e.modifiers());
  out.timestamp = e.timestamp();
  return out;
}

}  // namespace

CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_AcceptTouchEvents);
  redraw_.setSingleShot(true);
  QObject::connect(&redraw_, &QTimer::timeout, this, [this] {
    CanvasEvent e;
    e.type = CanvasEvent::Type::RedrawRequested;
    send(std::move(e));
  });
}

void CanvasWidget::apply(const Node& node) {
  props_ = node.props;
  draw_ = node.draw;
  on_event_ = node.on_canvas_event;
  // The state belongs to the element's id: a widget reused for another id
  // starts afresh.
  if (!has_state_ || state_id_ != node.props.id) {
    state_ = node.canvas_state ? node.canvas_state() : CanvasState{};
    state_id_ = node.props.id;
    has_state_ = true;
  }
  apply_size(this, node.props);
  setFocusPolicy(node.props.focusable ? Qt::StrongFocus : Qt::NoFocus);
  if (node.props.redraw_on_apply && !redraw_.isActive()) redraw_.start(0);
  update();
}

QSize CanvasWidget::sizeHint() const {
  auto px = [](const Length& l) { return l.kind == Length::Kind::Fixed ? static_cast<int>(l.value) : 0; };
  return {px(props_.width), px(props_.height)};
}

Rect CanvasWidget::bounds() const {
  return Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())};
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  if (!draw_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  draw_(painter, bounds(), cursor_, state_);
}

void CanvasWidget::send(CanvasEvent event) {
  event.scale_factor = devicePixelRatioF();
  switch (event.type) {
    case CanvasEvent::Type::Pressed:
    case CanvasEvent::Type::Released:
    case CanvasEvent::Type::Moved:
    case CanvasEvent::Type::Wheel: cursor_ = event.position; break;
    case CanvasEvent::Type::Left: cursor_.reset(); break;
    default: break;
  }
  if (on_event_) carry_out(on_event_(event, bounds(), state_));
  update();
}

void CanvasWidget::carry_out(const CanvasRequest& request) {
  if (request.cursor) setCursor(qt_cursor(*request.cursor));
  if (request.capture == CanvasRequest::Capture::Grab) grabMouse();
  if (request.capture == CanvasRequest::Capture::Release && QWidget::mouseGrabber() == this) releaseMouse();
  if (request.redraw_after) {
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, request.redraw_after->count()));
    // The earliest redraw asked for wins.
    if (!redraw_.isActive() || redraw_.remainingTime() > ms) redraw_.start(ms);
  }
  if (request.take_focus && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
}

void CanvasWidget::mousePressEvent(QMouseEvent* e) {
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  send(pointer_event(CanvasEvent::Type::Pressed, *e));
}
void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* e) { send(pointer_event(CanvasEvent::Type::Pressed, *e)); }
void CanvasWidget::mouseReleaseEvent(QMouseEvent* e) { send(pointer_event(CanvasEvent::Type::Released, *e)); }
void CanvasWidget::mouseMoveEvent(QMouseEvent* e) { send(pointer_event(CanvasEvent::Type::Moved, *e)); }

void CanvasWidget::leaveEvent(QEvent*) {
  CanvasEvent e;
  e.type = CanvasEvent::Type::Left;
  send(std::move(e));
}

void CanvasWidget::wheelEvent(QWheelEvent* e) {
  CanvasEvent out;
  out.type = CanvasEvent::Type::Wheel;
  out.position = Point{e->position().x(), e->position().y()};
  out.modifiers = modifiers_from_qt(e->modifiers());
  // One notch is 120 eighths of a degree.
  out.wheel_lines = Point{e->angleDelta().x() / 120.0, e->angleDelta().y() / 120.0};
  out.wheel_pixels = Point{static_cast<double>(e->pixelDelta().x()), static_cast<double>(e->pixelDelta().y())};
  e->accept();
  send(std::move(out));
}

void CanvasWidget::keyPressEvent(QKeyEvent* e) {
  CanvasEvent out;
  out.type = CanvasEvent::Type::KeyPressed;
  out.key = key_from_event(*e);
  out.modifiers = modifiers_from_qt(e->modifiers());
  out.repeat = e->isAutoRepeat();
  send(std::move(out));
}

void CanvasWidget::keyReleaseEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) return;  // a held key is released once, at the end
  CanvasEvent out;
  out.type = CanvasEvent::Type::KeyReleased;
  out.key = key_from_event(*e);
  out.modifiers = modifiers_from_qt(e->modifiers());
  send(std::move(out));
}

void CanvasWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  CanvasEvent out;
  out.type = CanvasEvent::Type::FocusLost;
  send(std::move(out));
}

void CanvasWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  CanvasEvent out;
  out.type = CanvasEvent::Type::Resized;
  out.width = width();
  out.height = height();
  send(std::move(out));
}

bool CanvasWidget::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      const auto* touch = static_cast<QTouchEvent*>(e);
      CanvasEvent out;
      out.type = CanvasEvent::Type::Touch;
      out.modifiers = modifiers_from_qt(touch->modifiers());
      for (const QEventPoint& p : touch->points()) {
        const bool cancelled = e->type() == QEvent::TouchCancel;
        out.touches.push_back(TouchPoint{p.id(), Point{p.position().x(), p.position().y()},
                                         cancelled ? TouchPoint::State::Released : touch_state(p.state())});
      }
      send(std::move(out));
      e->accept();
      return true;
    }
    default: break;
  }
  return QWidget::event(e);
}

}  // namespace quorvanta::desktop::ui
