/*
 * Computes the sidebar entry and toggle looks from the theme on each call and keeps no state
 * between calls.
 */
#include "desktop/look/settings_item.h"

namespace quorvanta::desktop::look {

ButtonStyle style_settings_item(const Theme& theme, ButtonStatus status, bool selected, bool active) {
  ButtonStyle s = style_button_colors(theme, status, 5, active);
  // Applied last, so a selected entry has the accent colours under any status, Disabled included.
  if (selected) {
    const AppPalette p = app_theme_palette(theme);
    s.background = p.accent_soft;
    s.text = p.accent;
  }
  return s;
}

ui::ToggleStyle style_settings_toggle(const Theme& theme, ButtonStatus status, bool checked) {
  const AppPalette p = app_theme_palette(theme);
  const bool disabled = status == ButtonStatus::Disabled;
  ui::ToggleStyle s;
  s.text = disabled ? p.text_secondary : p.text;
  if (checked) {
    s.track = disabled ? p.accent_soft : (status == ButtonStatus::Hovered ? p.accent_hover : p.accent);
    s.knob = disabled ? p.surface : p.on_accent;
    // Width 0 hides the border, while the radius stays 10 as in the off state, so the track keeps
    // its shape.
    s.track_border = ui::Border{p.accent, 0, 10};
  } else {
    s.track = p.surface_muted;
    s.knob = disabled ? p.border_strong : p.outline;
    s.track_border = ui::Border{disabled ? p.border : p.border_strong, 1, 10};
  }
  return s;
}

}  // namespace quorvanta::desktop::look
