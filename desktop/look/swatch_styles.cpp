/*
 * Builds container looks in one expression each, leaving the optional members unset; the swatch
 * takes its fill from the caller and its border from the theme.
 */
#include "desktop/look/swatch_styles.h"

namespace quorvanta::desktop::look {

ContainerStyle style_panel_muted_rounded(const Theme& theme) {
  return ContainerStyle{app_theme_palette(theme).surface_muted, std::nullopt, ui::Border{{}, 0, 8}, std::nullopt};
}

ContainerStyle style_swatch(const Theme& theme, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return ContainerStyle{Color::rgb8(red, green, blue), std::nullopt, ui::Border{app_theme_palette(theme).border, 1, 8},
                        std::nullopt};
}

}  // namespace quorvanta::desktop::look
