/*
 * Keeps one scaled copy of the picture and paints from it. New properties only ask for a repaint;
 * the copy is remade during painting, when the picture id, the widget size or the fit differs from
 * what it was made for.
 */
#include "desktop/ui/image_widget.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvanta::desktop::ui {

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageWidget::apply(const Node& node) {
  // Compares id, width and height, so a change of opacity, corners or fit alone skips the new
  // layout pass.
  const bool resized = !(node.props.image == props_.image);
  props_ = node.props;
  apply_size(this, node.props);
  if (resized) updateGeometry();
  update();
}

QSize ImageWidget::sizeHint() const {
  auto px = [](const Length& l, std::uint32_t natural) {
    return l.kind == Length::Kind::Fixed ? static_cast<int>(l.value) : static_cast<int>(natural);
  };
  return {px(props_.width, props_.image.width), px(props_.height, props_.image.height)};
}

void ImageWidget::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  // A null result is remembered too: a picture that cannot be decoded is not asked for again on
  // each repaint.
  if (scaled_id_ != props_.image.id || scaled_for_ != size() || scaled_fit_ != props_.image_fit) {
    const QImage source = ImageCache::shared().get(props_.image);
    scaled_ = source.isNull() ? QImage()
                              : source.scaled(size(),
                                              props_.image_fit == ImageFit::Fill ? Qt::KeepAspectRatioByExpanding
                                                                                 : Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
    scaled_id_ = props_.image.id;
    scaled_for_ = size();
    scaled_fit_ = props_.image_fit;
  }
  if (scaled_.isNull()) return;
  QPainter painter(this);
  painter.setOpacity(std::clamp(props_.opacity, 0.0f, 1.0f));
  // Centred: letterboxed when fitted, cropped evenly when filling.
  const QPoint at((width() - scaled_.width()) / 2, (height() - scaled_.height()) / 2);
  // A 200×100 picture filling a 100×100 widget gives at = (-50, 0); shown is the whole widget, and
  // the source rectangle starts at x = 50.
  const QRect shown = QRect(at, scaled_.size()).intersected(rect());
  if (props_.corner_radius > 0) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(shown), props_.corner_radius, props_.corner_radius);
    painter.setClipPath(clip);
  }
  painter.drawImage(shown.topLeft(), scaled_, shown.translated(-at));
}

}  // namespace quorvanta::desktop::ui
