// The look of a photo tile (the duplicates window's thumbnails): the muted
// surface with a 1 px strong border and square corners. Pure function.
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

ContainerStyle style_tile(const Theme& theme);

}  // namespace quorvanta::desktop::look
