// The slider and the toggle switch the reconciler mounts: painted from the
// styles the view hands in. A slider drag sends press, then its changes,
// then release, in that order; values keep to the element's step.
// Interface thread.
#pragma once

#include <QWidget>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

// The value nearest to `value` that lies in [min, max] on the step grid
// (min + k × step); any value in the range when `step` is 0.
double snap_to_step(double value, double min, double max, double step);

class SliderWidget : public QWidget, public Mountable {
 public:
  explicit SliderWidget(QWidget* parent);
  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  QSize sizeHint() const override;
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  SliderStyle style() const;
  double value_at(double x) const;
  void change_to(double value);

  Props props_;
  double value_ = 0;
  bool dragging_ = false;
  std::function<void(double)> on_change_;
  std::function<void()> on_press_, on_release_;
};

class ToggleWidget : public QWidget, public Mountable {
 public:
  explicit ToggleWidget(QWidget* parent);
  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  QSize sizeHint() const override;
  bool checked() const { return props_.checked; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  ToggleStyle style() const;
  void flip();

  Props props_;
  std::function<void(bool)> on_toggle_;
};

}  // namespace quorvanta::desktop::ui
