// The picture layer the image editors share: one picture of the shared
// image cache drawn into a rectangle of the widget, clipped to a part of it.
// Interface thread (the cache is the interface's).
#pragma once

#include <QPainter>

#include "desktop/ui/element.h"
#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor {

// Draws `picture` scaled into `target`, clipped to `clip` (both in the
// painter's coordinates); nothing when the clip or target is empty or the
// picture's pixels are unusable.
void editor_picture_layer_draw(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                               const ui::Rect& clip);

}  // namespace quorvanta::desktop::editor
