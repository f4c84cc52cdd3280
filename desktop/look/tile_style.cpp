/*
 * Builds the tile's look from the theme's palette alone, leaving the optional members unset.
 */
#include "desktop/look/tile_style.h"

namespace quorvanta::desktop::look {

ContainerStyle style_tile(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.surface_muted, std::nullopt, ui::Border{p.border_strong, 1, 0}, std::nullopt};
}

}  // namespace quorvanta::desktop::look
