/*
 * Supplies the main window's styles, some as ready values and some as closures that are called
 * later with the button status. The closures capture copies of the theme or palette, so they stay
 * valid after the caller's theme is gone, but they must be rebuilt when the theme or focus
 * changes.
 */
#include "desktop/look/panel_styles.h"

namespace quorvanta::desktop::look {

std::function<ButtonStyle(ButtonStatus)> style_button_kind(const Theme& theme, ButtonKind kind, bool focused) {
  return [theme, kind, focused](ButtonStatus status) { return style_button_colors(theme, status, kind, focused); };
}

ContainerStyle style_two_tone_text(Color first, Color other, bool second) {
  return ContainerStyle{std::nullopt, second ? other : first, ui::Border{}, std::nullopt};
}

ContainerStyle style_text_field(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.surface, p.text, ui::Border{p.border_strong, 1, 8}, std::nullopt};
}

ContainerStyle style_text_field(const Theme& theme, bool focused) {
  ContainerStyle s = style_text_field(theme);
  // Replaces the whole border, so the radius of 8 has to be repeated to keep the corners
  // unchanged.
  if (focused) s.border = ui::Border{app_theme_palette(theme).accent, 2, 8};
  return s;
}

ContainerStyle style_focus_frame(const Theme& theme, bool focused) {
  const AppPalette p = app_theme_palette(theme);
  // Unfocused, the border stays in place at width 0, so only its width differs between the two
  // states.
  return ContainerStyle{std::nullopt, std::nullopt, ui::Border{p.accent, focused ? 2.0f : 0.0f, 8}, std::nullopt};
}

std::function<ui::SliderStyle(ButtonStatus)> style_option_slider(const Theme& theme, bool active) {
  const AppPalette p = app_theme_palette(theme);
  // The status is ignored: the slider looks the same when hovered or disabled, and only `active`
  // changes it.
  return [p, active](ButtonStatus) {
    ui::SliderStyle s;
    s.rail_filled = p.accent;
    s.rail_empty = p.text_secondary;
    s.rail_height = 4;
    s.rail_radius = 2;
    s.handle = p.accent;
    s.handle_radius = 7;
    s.handle_border = ui::Border{p.accent, active ? 2.0f : 0.0f, 0};
    return s;
  };
}

}  // namespace quorvanta::desktop::look
