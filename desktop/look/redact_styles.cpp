/*
 * Builds the style closures for the redaction controls. Each closure holds its theme data and
 * flags by value, so it outlives the arguments but has to be built again when a flag changes.
 */
#include "desktop/look/redact_styles.h"

#include "desktop/look/panel_styles.h"

namespace quorvanta::desktop::look {

std::function<ButtonStyle(ButtonStatus)> style_editor_save(const Theme& theme, bool busy, bool focused) {
  return [theme, busy, focused](ButtonStatus status) {
    if (busy && status == ButtonStatus::Disabled) status = ButtonStatus::Idle;
    return style_button_colors(theme, status, 2, focused);
  };
}

std::function<ui::SliderStyle(ButtonStatus)> style_inspector_slider(const Theme& theme, bool enabled, bool active) {
  const auto base = style_option_slider(theme, active);
  const AppPalette p = app_theme_palette(theme);
  return [base, p, enabled](ButtonStatus status) {
    ui::SliderStyle s = base(status);
    // Runs after base, so the disabled colours win while the other fields keep the options
    // slider's look.
    if (!enabled) {
      s.rail_filled = p.text_secondary;
      s.rail_empty = p.surface_muted;
      s.handle = p.text_secondary;
    }
    return s;
  };
}

}  // namespace quorvanta::desktop::look
