// The container looks of the colour palette editor: the muted rounded
// panel (its placeholder bars) and a colour swatch. Pure functions.
#pragma once

#include <cstdint>

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// Background `surface_muted`, corner radius 8.
ContainerStyle style_panel_muted_rounded(const Theme& theme);
// Background the colour (opaque), 1 px `border` border, corner radius 8.
ContainerStyle style_swatch(const Theme& theme, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace quorvanta::desktop::look
