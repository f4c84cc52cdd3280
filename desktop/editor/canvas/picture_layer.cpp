#include "desktop/editor/canvas/picture_layer.h"

#include <algorithm>

#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor {

ui::Color editor_picture_backdrop(bool dark) {
  return dark ? ui::Color::rgb8(0x2A, 0x30, 0x3B) : ui::Color::rgb8(0xF2, 0xF4, 0xF8);
}

ui::Rect editor_picture_rect(const ViewTransform& view, ImageSize size) {
  return ui::Rect{view.offset_x, view.offset_y, std::max(0.0, size.width * view.scale),
                  std::max(0.0, size.height * view.scale)};
}

ui::Rect editor_picture_layer_draw(QPainter& painter, const ui::Rect& bounds, bool dark,
                                   const ui::ImageData* picture, const ViewTransform& view, ImageSize size) {
  const ui::Color back = editor_picture_backdrop(dark);
  painter.fillRect(QRectF(bounds.x, bounds.y, bounds.width, bounds.height), QColor::fromRgbF(back.r, back.g, back.b));
  const ui::Rect target = editor_picture_rect(view, size);
  if (picture) {
    // Past 4× the pixels show as pixels.
    editor_picture_layer_draw(painter, *picture,
                              ui::Rect{bounds.x + target.x, bounds.y + target.y, target.width, target.height}, bounds,
                              view.scale < 4);
  }
  return target;
}

void editor_picture_layer_draw(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                               const ui::Rect& clip, bool smooth) {
  if (!(clip.width > 0) || !(clip.height > 0) || !(target.width > 0) || !(target.height > 0)) return;
  const QImage image = ui::ImageCache::shared().get(picture);
  if (image.isNull()) return;
  painter.save();
  painter.setClipRect(QRectF(clip.x, clip.y, clip.width, clip.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter.drawImage(QRectF(target.x, target.y, target.width, target.height), image);
  painter.restore();
}

}  // namespace quorvanta::desktop::editor
