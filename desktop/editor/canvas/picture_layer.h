// The picture layer of the editors' canvases: the canvas backdrop and the
// picture in its screen rectangle under the view transform. The overlays of
// each editor are drawn over it. Interface thread (paints).
#pragma once

#include <QPainter>

#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::editor {

// The backdrop behind a picture: #F2F4F8 light, #2A303B dark.
ui::Color editor_picture_backdrop(bool dark);

// Where a picture of `size` lies on the canvas under `view`.
ui::Rect editor_picture_rect(const ViewTransform& view, ImageSize size);

// Fills `bounds` with the backdrop and draws `picture` (when given) into
// its rectangle; answers that rectangle.
ui::Rect editor_picture_layer_draw(QPainter& painter, const ui::Rect& bounds, bool dark,
                                   const ui::ImageData* picture, const ViewTransform& view, ImageSize size);

}  // namespace quorvanta::desktop::editor
