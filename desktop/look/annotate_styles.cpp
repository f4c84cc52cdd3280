/*
 * Builds button styles from the theme and the button's current status, either as a reusable
 * callback or directly for a colour chip.
 */
#include "desktop/look/annotate_styles.h"

namespace quorvanta::desktop::look {

std::function<ButtonStyle(ButtonStatus)> style_button_kind_active(const Theme& theme, ButtonKind kind, bool active) {
  // Captures by value, so the callback does not depend on the caller's theme reference staying
  // alive.
  return [theme, kind, active](ButtonStatus status) { return style_button_colors(theme, status, kind, active); };
}

ButtonStyle style_colour_chip(const Theme& theme, ButtonStatus status, std::uint8_t red, std::uint8_t green,
                              std::uint8_t blue, std::uint8_t alpha, bool selected) {
  const AppPalette p = app_theme_palette(theme);
  const bool ringed = selected || status == ButtonStatus::Hovered;
  ButtonStyle s;
  // Maps 0–255 channels to 0–1; 255 becomes 1.0.
  s.background = Color{red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  s.text = p.text;
  s.border = ringed ? ui::Border{p.accent, 2, 14} : ui::Border{p.border_strong, 1, 14};
  return s;
}

}  // namespace quorvanta::desktop::look
