// The widget a canvas element is mounted in: hands pointer, wheel, key,
// touch, focus and resize input to the canvas program with the canvas's own
// state, and carries out what the program asks back (cursor shape, pointer
// capture, a redraw after a delay, the keyboard focus). Interface thread.
#pragma once

#include <QTimer>
#include <QWidget>

#include <string>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

class CanvasWidget : public QWidget, public Mountable {
 public:
  explicit CanvasWidget(QWidget* parent);

  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 protected:
  // Hands the event to the program and carries out its request.
  void send(CanvasEvent event);

 private:
  Rect bounds() const;
  void carry_out(const CanvasRequest& request);

  Props props_;
  std::optional<Point> cursor_;
  std::function<void(QPainter&, const Rect&, std::optional<Point>, const CanvasState&)> draw_;
  std::function<CanvasRequest(const CanvasEvent&, const Rect&, CanvasState&)> on_event_;
  CanvasState state_;
  std::string state_id_;
  bool has_state_ = false;
  QTimer redraw_;
};

}  // namespace quorvanta::desktop::ui
