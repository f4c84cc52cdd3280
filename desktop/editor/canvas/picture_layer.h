// The picture layer of the editors' canvases: the canvas backdrop and one
// picture of the shared image cache in its screen rectangle. The overlays of
// each editor are drawn over it. Interface thread (paints; the cache is the
// interface's).
#pragma once

#include <QPainter>

#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/ui/element.h"
#include "desktop/ui/image_cache.h"

namespace quorvanta::desktop::editor {

// The backdrop behind a picture: #F2F4F8 light, #2A303B dark.
ui::Color editor_picture_backdrop(bool dark);

// Where a picture of `size` lies on the canvas under `view`.
ui::Rect editor_picture_rect(const ViewTransform& view, ImageSize size);

// Fills `bounds` with the backdrop and draws `picture` (when given) into
// its rectangle under `view`; answers that rectangle.
ui::Rect editor_picture_layer_draw(QPainter& painter, const ui::Rect& bounds, bool dark,
                                   const ui::ImageData* picture, const ViewTransform& view, ImageSize size);

// Draws `picture` scaled into `target`, clipped to `clip` (both in the
// painter's coordinates); nothing when the clip or target is empty or the
// picture's pixels are unusable. Smooth scaling unless `smooth` is false.
void editor_picture_layer_draw(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                               const ui::Rect& clip, bool smooth = true);

// As above, straight from the picture's own pixels, with no copy made or
// kept in the shared image cache: for a picture drawn for a short while and
// replaced often, such as a preview rendered at the canvas's size, where a
// cached copy would cost a full conversion on the interface thread per new
// picture and crowd the pictures that stay out of the cache. Draws the same
// pixels as the cached form.
void editor_picture_layer_draw_uncached(QPainter& painter, const ui::ImageData& picture, const ui::Rect& target,
                                        const ui::Rect& clip, bool smooth = true);

}  // namespace quorvanta::desktop::editor
