/*
 * Picks the backdrop editor's eight colours from the theme's dark flag and turns them into button
 * and container styles. The swatch and tile styles both start from `style_button_colors` with kind
 * 5, so hover fill and disabled text come from there, and then replace only the parts that differ.
 */
#include "desktop/look/backdrop_styles.h"

namespace quorvanta::desktop::look {

BackdropColors backdrop_colors(const Theme& theme) {
  using C = Color;
  if (theme.dark) {
    return {C::rgb8(0x90, 0xB0, 0xFF), C::rgb8(0x2E, 0x34, 0x40), C::rgb8(0x3A, 0x42, 0x50), C::rgb8(0x22, 0x27, 0x31),
            C::rgb8(0xB0, 0xB9, 0xC8), C::rgb8(0xF1, 0xF4, 0xF8), C::rgb8(0xFF, 0x8A, 0x80), C::rgb8(0x2A, 0x30, 0x3B)};
  }
  return {C::rgb8(0x24, 0x57, 0xD6), C::rgb8(0xE3, 0xE7, 0xEE), C::rgb8(0xD5, 0xDB, 0xE5), C::rgb8(0xFF, 0xFF, 0xFF),
          C::rgb8(0x56, 0x62, 0x74), C::rgb8(0x18, 0x20, 0x2A), C::rgb8(0xB4, 0x23, 0x18), C::rgb8(0xF2, 0xF4, 0xF8)};
}

ButtonStyle swatch_button_style(const Theme& theme, ButtonStatus status, bool focused, bool two_color,
                                bool selected) {
  const BackdropColors c = backdrop_colors(theme);
  ButtonStyle s = style_button_colors(theme, status, 5, focused);
  const float radius = two_color ? 6.0f : 30.0f;
  // Replaces the whole border from kind 5, so a disabled swatch keeps its accent outline while
  // focused or selected.
  s.border = (focused || selected) ? ui::Border{c.accent, 2, radius} : ui::Border{c.neutral_border, 1, radius};
  return s;
}

ButtonStyle aspect_tile_style(const Theme& theme, ButtonStatus status, bool focused, bool selected) {
  const BackdropColors c = backdrop_colors(theme);
  ButtonStyle s = style_button_colors(theme, status, 5, focused);
  // Only the radius changes here: an unselected tile keeps kind 5's border width, 2 px while
  // focused and enabled, otherwise 0.
  s.border.radius = 17;
  s.text = c.secondary_text;
  if (selected) {
    const bool disabled = status == ButtonStatus::Disabled;
    s.background = c.card;
    s.border = ui::Border{c.tile_border, 1, 17};
    // Runs after the tile border is set, so focus wins over it; a disabled tile stays at 1 px.
    if (focused && !disabled) s.border = ui::Border{c.accent, 2, 17};
    if (!disabled) s.text = c.primary_text;
  }
  return s;
}

ContainerStyle color_card_style(const Theme& theme) {
  const BackdropColors c = backdrop_colors(theme);
  return ContainerStyle{c.card, std::nullopt, ui::Border{c.neutral_border, 1, 12}, std::nullopt};
}

ContainerStyle backdrop_scrim_style(const Theme& theme) {
  return ContainerStyle{Color{0, 0, 0, theme.dark ? 0.55f : 0.35f}, std::nullopt, {}, std::nullopt};
}

}  // namespace quorvanta::desktop::look
