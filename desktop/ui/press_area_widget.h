// The widget a press area is mounted in: a canvas widget that also holds the
// area's child (which never sees the pointer) and lays it out, so presses,
// moves and releases go to the area's program with the state the canvas
// keeps for the element's id; a window that loses the focus ends the press.
// Interface thread only.
#pragma once

#include "desktop/ui/canvas_widget.h"

class QVBoxLayout;

namespace quorvanta::desktop::ui {

class PressAreaWidget : public CanvasWidget {
 public:
  explicit PressAreaWidget(QWidget* parent);

  void set_children(const std::vector<QWidget*>& children, const std::vector<const Node*>& nodes) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  QVBoxLayout* layout_;
};

}  // namespace quorvanta::desktop::ui
