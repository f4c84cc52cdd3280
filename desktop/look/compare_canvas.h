// The colours of the vectorize editor's compare canvas: the picture layer's
// background, the picture's outline, the split divider with its handle and
// grip, and the canvas's focus ring, for the light or the dark theme. Pure.
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

struct CompareCanvasColors {
  Color background, outline, divider_shadow, divider_line, handle, handle_focused, grip, grip_focused, focus_ring;
};

CompareCanvasColors compare_canvas_colors(bool dark);

}  // namespace quorvanta::desktop::look
