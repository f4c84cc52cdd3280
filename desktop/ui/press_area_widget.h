// The widget a press area is mounted in: holds its child (which never sees
// the pointer) and hands presses, moves and releases to the area's program
// with the state it keeps for the element's id; a window that loses the
// focus ends the press. Interface thread only.
#pragma once

#include <QWidget>

#include <string>

#include "desktop/ui/widgets.h"

class QVBoxLayout;

namespace quorvanta::desktop::ui {

class PressAreaWidget : public QWidget, public Mountable {
 public:
  explicit PressAreaWidget(QWidget* parent);

  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  void set_children(const std::vector<QWidget*>& children, const std::vector<const Node*>& nodes) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void send(CanvasEvent event);

  QVBoxLayout* layout_;
  std::function<CanvasRequest(const CanvasEvent&, const Rect&, CanvasState&)> on_event_;
  CanvasState state_;
  std::string state_id_;
  bool has_state_ = false;
};

}  // namespace quorvanta::desktop::ui
