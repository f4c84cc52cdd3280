/*
 * Lays its children out edge to edge and makes them transparent to the mouse, so pointer events
 * land on this widget and its CanvasWidget base.
 */
#include "desktop/ui/press_area_widget.h"

#include <QEvent>
#include <QVBoxLayout>

namespace quorvanta::desktop::ui {

PressAreaWidget::PressAreaWidget(QWidget* parent) : CanvasWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void PressAreaWidget::set_children(const std::vector<QWidget*>& children, const std::vector<const Node*>&) {
  std::vector<QWidget*> current;
  for (int i = 0; i < layout_->count(); ++i) {
    if (QWidget* w = layout_->itemAt(i)->widget()) current.push_back(w);
  }
  // A render that reuses the child brings the same pointers, and the layout then stays untouched.
  if (current == children) return;
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  for (QWidget* child : children) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(child);
  }
}

QSize PressAreaWidget::sizeHint() const { return layout_->sizeHint(); }
QSize PressAreaWidget::minimumSizeHint() const { return layout_->minimumSize(); }

void PressAreaWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
    // PressProgram answers FocusLost by resetting its press without requesting a capture release,
    // so a grab taken on the press has to be ended here.
    if (QWidget::mouseGrabber() == this) releaseMouse();
    CanvasEvent out;
    out.type = CanvasEvent::Type::FocusLost;
    send(std::move(out));
  }
  CanvasWidget::changeEvent(e);
}

}  // namespace quorvanta::desktop::ui
