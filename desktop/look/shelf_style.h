// The shelf window's own look: its rounded card, outlined in the accent
// colour while files are dragged over it. Pure; safe on any thread.
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

ContainerStyle style_shelf_window(const Theme& theme, bool hovering);

}  // namespace quorvanta::desktop::look
