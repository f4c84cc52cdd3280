// The shared look of every window: the application theme (light or dark),
// the 20-colour window palette, button colours by kind, state and focus,
// and the style functions views attach to widgets. Pure functions of their
// arguments; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/ui/style.h"
#include "desktop/ui/tooltip_look.h"

namespace quorvanta::desktop::look {

using ui::ButtonStatus;
using ui::ButtonStyle;
using ui::Color;
using ui::ContainerStyle;

// The application theme: six colours and whether it is dark.
struct Theme {
  std::string name;  // "Quorvanta Light" or "Quorvanta Dark"
  bool dark = false;
  Color background, text, primary, success, warning, danger;
};

// appearance: 0 system, 1 light, 2 dark; system_scheme: 2 = the desktop is dark.
Theme app_palette(std::uint8_t appearance, std::uint8_t system_scheme);

struct AppPalette {
  Color background, surface, surface_muted, border, border_strong, text, text_secondary, accent,
      accent_hover, accent_pressed, accent_soft, success_soft, warning_soft, danger_soft, outline,
      on_accent, success, warning, danger, shadow;
};

inline constexpr float kShadowOffsetY = 12;
inline constexpr float kShadowBlur = 28;

AppPalette app_theme_palette(const Theme& theme);

// Button families by kind: 0, 4, 6 standard; 1 selected; 2 and 7 and
// above primary; 3 primary with its own disabled look; 5 ghost. The active
// flag draws the focus ring: 2 px of accent, on a primary 2 px of the text
// colour.
using ButtonKind = std::uint8_t;

ButtonStyle style_button_colors(const Theme& theme, ButtonStatus status, ButtonKind kind,
                                bool active);

// A few of the shared style functions; the rest live with their windows.
ButtonStyle style_button_faded(const Theme& theme, ButtonStatus status, float opacity,
                               ButtonKind kind);
// A row's icon button: a 2 px accent ring while it is the focused control.
ButtonStyle style_tool_row(const Theme& theme, ButtonStatus status, bool selected, bool focused);
ButtonStyle style_shelf_row(const Theme& theme, ButtonStatus status, bool focused, bool selected);
ContainerStyle style_status_badge(const Theme& theme, std::string_view status_word);
// Tooltips: the main window's card (surface, border, radius 12).
ui::TooltipLook style_tooltip(const Theme& theme);
ContainerStyle style_settings_field(const Theme& theme, bool highlighted);
ContainerStyle style_hud_card(const Theme& theme, float opacity);
ContainerStyle style_panel_surface(const Theme& theme);
ContainerStyle style_panel_muted(const Theme& theme);
ContainerStyle style_divider(const Theme& theme);
ContainerStyle style_accent_badge(const Theme& theme);

}  // namespace quorvanta::desktop::look
