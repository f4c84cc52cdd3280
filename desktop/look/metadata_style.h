// The metadata editor's looks: the format badge's panel, the page and card
// containers and its text fields. Pure; interface thread (views build them).
#pragma once

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// The badge panel: accent-soft background, corners 8, no border or shadow.
ContainerStyle metadata_panel_style(const Theme& theme);
// The page behind everything: the window's background, corners 16.
ContainerStyle metadata_page_style(const Theme& theme);
// A card: the surface with a 1 px border, corners 12.
ContainerStyle metadata_card_style(const Theme& theme);
// A text field's box: the surface, a 1 px border, corners 8, the theme's text.
ContainerStyle metadata_field_style(const Theme& theme);

}  // namespace quorvanta::desktop::look
