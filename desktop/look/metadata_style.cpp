/*
 * Builds the metadata editor's four container styles from the window palette, so they follow the
 * theme's dark flag.
 */
#include "desktop/look/metadata_style.h"

namespace quorvanta::desktop::look {

ContainerStyle metadata_panel_style(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  // At width 0 the border draws no line and is there for its corner radius of 8.
  return ContainerStyle{p.accent_soft, std::nullopt, ui::Border{p.accent_soft, 0, 8}, std::nullopt};
}

ContainerStyle metadata_page_style(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.background, p.text, ui::Border{p.background, 0, 16}, std::nullopt};
}

ContainerStyle metadata_card_style(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.surface, std::nullopt, ui::Border{p.border, 1, 12}, std::nullopt};
}

ContainerStyle metadata_field_style(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  // Uses the stronger border colour, which sets a field apart from a card on the same surface
  // colour.
  return ContainerStyle{p.surface, p.text, ui::Border{p.border_strong, 1, 8}, std::nullopt};
}

}  // namespace quorvanta::desktop::look
