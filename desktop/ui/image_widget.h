// The widget an image element is mounted in: paints the picture from the
// shared image cache, fitted or filling, faded and with rounded corners.
// The scaled picture is kept for the widget's size, so a repaint is one
// copy. Interface thread.
#pragma once

#include <QImage>
#include <QWidget>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {

class ImageWidget : public QWidget, public Mountable {
 public:
  explicit ImageWidget(QWidget* parent);
  QWidget* widget() override { return this; }
  void apply(const Node& node) override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  QImage scaled_;
  std::uint64_t scaled_id_ = 0;
  QSize scaled_for_;
  ImageFit scaled_fit_ = ImageFit::Fit;
};

}  // namespace quorvanta::desktop::ui
