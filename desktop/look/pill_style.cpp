/*
 * Two button looks, one adjusting the shared button colours and one bypassing them.
 */
#include "desktop/look/pill_style.h"

namespace quorvanta::desktop::look {

ButtonStyle style_button_pill(const Theme& theme, ButtonStatus status, bool pill, ButtonKind kind) {
  ButtonStyle style = style_button_colors(theme, status, kind, false);
  // Changes the radius alone, so the border's width and colour still follow kind and status.
  if (pill) style.border.radius = 20;
  return style;
}

// The status parameter is unnamed because it has no effect, so a disabled button looks like an
// enabled one.
ButtonStyle style_primary_fixed(const Theme& theme, ButtonStatus) {
  const AppPalette p = app_theme_palette(theme);
  ButtonStyle style;
  style.background = p.accent;
  style.text = p.on_accent;
  style.border.radius = 8;
  return style;
}

}  // namespace quorvanta::desktop::look
