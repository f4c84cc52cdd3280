/*
 * Builds the shelf card's look from the palette; hovering changes the border's colour and width
 * but not its radius of 16.
 */
#include "desktop/look/shelf_style.h"

namespace quorvanta::desktop::look {

ContainerStyle style_shelf_window(const Theme& theme, bool hovering) {
  const AppPalette p = app_theme_palette(theme);
  ContainerStyle s;
  s.background = p.background;
  s.text = p.text;
  s.border = ui::Border{hovering ? p.accent : p.background, hovering ? 2.0f : 0.0f, 16};
  return s;
}

}  // namespace quorvanta::desktop::look
