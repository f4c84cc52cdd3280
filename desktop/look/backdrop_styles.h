// The add-background editor's looks: its swatch buttons (round dots and
// two-colour squares), the aspect tiles, the custom colour card and the
// dimmed layer under it, and the theme colours its canvases draw with.
// Pure functions; interface thread (views build them).
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// The editor's colour roles, light or dark by the theme.
struct BackdropColors {
  Color accent, neutral_border, tile_border, card, secondary_text, primary_text, error_text, canvas;
};
BackdropColors backdrop_colors(const Theme& theme);

// The quiet button look with a round (or, for two colours, 6 px) outline:
// 2 px accent when focused or selected, else 1 px neutral.
ButtonStyle swatch_button_style(const Theme& theme, ButtonStatus status, bool focused, bool two_color,
                                bool selected);
// An aspect tile: fully round; the selected one on the card colour with a
// tile border (2 px accent while focused), its label in the primary text
// colour unless disabled.
ButtonStyle aspect_tile_style(const Theme& theme, ButtonStatus status, bool focused, bool selected);
// The custom colour card: card background, 1 px neutral border, radius 12.
ContainerStyle color_card_style(const Theme& theme);
// The layer that dims the window under the card.
ContainerStyle backdrop_scrim_style(const Theme& theme);

}  // namespace quorvanta::desktop::look
