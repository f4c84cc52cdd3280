#include "desktop/editor/canvas/picture_layer.h"

namespace quorvanta::desktop::editor {

void editor_picture_layer_draw(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                               const ui::Rect& clip) {
  if (!(clip.width > 0) || !(clip.height > 0) || !(target.width > 0) || !(target.height > 0)) return;
  const QImage image = ui::ImageCache::shared().get(picture);
  if (image.isNull()) return;
  painter.save();
  painter.setClipRect(QRectF(clip.x, clip.y, clip.width, clip.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(target.x, target.y, target.width, target.height), image);
  painter.restore();
}

}  // namespace quorvanta::desktop::editor
