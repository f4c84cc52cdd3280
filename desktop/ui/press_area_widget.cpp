#include "desktop/ui/press_area_widget.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "desktop/ui/host_window.h"

namespace quorvanta::desktop::ui {
namespace {

CanvasEvent pointer(CanvasEvent::Type type, const QMouseEvent& e) {
  CanvasEvent out;
  out.type = type;
  out.position = Point{e.position().x(), e.position().y()};
  out.button = e.button() == Qt::LeftButton    ? MouseButton::Left
               : e.button() == Qt::RightButton ? MouseButton::Right
               : e.button() == Qt::MiddleButton ? MouseButton::Middle
                                                : MouseButton::None;
  out.modifiers = modifiers_from_qt(e.modifiers());
  return out;
}

}  // namespace

PressAreaWidget::PressAreaWidget(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void PressAreaWidget::apply(const Node& node) {
  on_event_ = node.on_canvas_event;
  if (!has_state_ || state_id_ != node.props.id) {
    state_ = node.canvas_state ? node.canvas_state() : CanvasState{};
    state_id_ = node.props.id;
    has_state_ = true;
  }
  apply_size(this, node.props);
}

void PressAreaWidget::set_children(const std::vector<QWidget*>& children, const std::vector<const Node*>&) {
  std::vector<QWidget*> current;
  for (int i = 0; i < layout_->count(); ++i) {
    if (QWidget* w = layout_->itemAt(i)->widget()) current.push_back(w);
  }
  if (current == children) return;
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  for (QWidget* child : children) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(child);
  }
}

void PressAreaWidget::send(CanvasEvent event) {
  if (!on_event_) return;
  const CanvasRequest request = on_event_(event, Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())},
                                          state_);
  if (request.capture == CanvasRequest::Capture::Grab) grabMouse();
  if (request.capture == CanvasRequest::Capture::Release && QWidget::mouseGrabber() == this) releaseMouse();
}

void PressAreaWidget::mousePressEvent(QMouseEvent* e) { send(pointer(CanvasEvent::Type::Pressed, *e)); }
void PressAreaWidget::mouseReleaseEvent(QMouseEvent* e) { send(pointer(CanvasEvent::Type::Released, *e)); }
void PressAreaWidget::mouseMoveEvent(QMouseEvent* e) { send(pointer(CanvasEvent::Type::Moved, *e)); }

void PressAreaWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
    if (QWidget::mouseGrabber() == this) releaseMouse();
    CanvasEvent out;
    out.type = CanvasEvent::Type::FocusLost;
    send(std::move(out));
  }
  QWidget::changeEvent(e);
}

}  // namespace quorvanta::desktop::ui
