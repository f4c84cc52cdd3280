/*
 * Paints a canvas backdrop and scales one picture over it, clipped to the canvas. The view form
 * works out the target rectangle and hands over to the cached form; the uncached form builds its
 * image from the picture's bytes instead. Both end in the same drawing helper, so clipping and
 * scaling behave alike.
 */
#include "desktop/editor/canvas/picture_layer.h"

#include <algorithm>

#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor {

ui::Color editor_picture_backdrop(bool dark) {
  return dark ? ui::Color::rgb8(0x2A, 0x30, 0x3B) : ui::Color::rgb8(0xF2, 0xF4, 0xF8);
}

// The result is relative to the canvas corner, not to the painter's origin. A negative scale gives
// an empty rectangle, which the drawing functions then skip.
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
  // Still relative to the canvas: the bounds' corner is added only for painting, so a caller
  // drawing over the picture has to add it too.
  return target;
}

namespace {

bool drawable(const ui::Rect& target, const ui::Rect& clip) {
  return clip.width > 0 && clip.height > 0 && target.width > 0 && target.height > 0;
}

void draw_image(QPainter& painter, const QImage& image, const ui::Rect& target, const ui::Rect& clip, bool smooth) {
  if (image.isNull()) return;
  painter.save();
  // Intersecting narrows a clip the painter already has instead of replacing it; the save and
  // restore around it keep the clip and the smoothing hint from leaking into later drawing.
  painter.setClipRect(QRectF(clip.x, clip.y, clip.width, clip.height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter.drawImage(QRectF(target.x, target.y, target.width, target.height), image);
  painter.restore();
}

}  // namespace

void editor_picture_layer_draw(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                               const ui::Rect& clip, bool smooth) {
  // Tested before the shared cache is asked, so a picture with no visible area costs no lookup.
  if (!drawable(target, clip)) return;
  draw_image(painter, ui::ImageCache::shared().get(picture), target, clip, smooth);
}

void editor_picture_layer_draw_uncached(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                                        const ui::Rect& clip, bool smooth) {
  if (!drawable(target, clip)) return;
  // Computed in 64 bits because the largest picture let through, 32768 × 32768, needs 131,072 ×
  // 32,768 = 4,294,967,296 bytes, one more than 32 bits can hold.
  const std::uint64_t stride = std::uint64_t{picture.width} * 4;
  // The cache's own limits on what it turns into an image.
  if (!picture.rgba || picture.width == 0 || picture.height == 0 || picture.width > 32768 ||
      picture.height > 32768 || picture.rgba->size() < stride * picture.height) {
    return;
  }
  // Straight RGBA read in place: the painter premultiplies each pixel as it
  // blends, as the cache's conversion does. `picture` keeps the bytes alive
  // for the call.
  const QImage image(picture.rgba->data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                     static_cast<qsizetype>(stride), QImage::Format_RGBA8888);
  draw_image(painter, image, target, clip, smooth);
}

}  // namespace quorvanta::desktop::editor
