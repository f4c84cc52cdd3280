/*
 * Resolves the light or dark theme and derives widget styles from it. Most style functions fetch
 * the palette with `app_theme_palette`, which looks only at the theme's dark flag, and then pick
 * colours by status, kind and focus. `style_button_colors` is the core: the faded and shelf row
 * styles call it and adjust its result. Nothing here keeps state, so a style depends on its
 * arguments alone.
 */
#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {
namespace {

// Splits 0xRRGGBB into channels from 0 to 1: 0x2457D6 gives 36/255, 87/255 and 214/255.
constexpr Color hex(std::uint32_t rgb, float alpha = 1) {
  return Color{((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f,
               alpha};
}

// The values are matched to `AppPalette` by position, so a field added or moved there needs the
// same change in both tables. The last one, the shadow, is the only translucent colour.
constexpr AppPalette kLight{
    hex(0xF7F8FA), hex(0xFFFFFF), hex(0xF2F4F8), hex(0xE3E7EE), hex(0xD5DBE5),
    hex(0x18202A), hex(0x566274), hex(0x2457D6), hex(0x1E4BBF), hex(0x1A41A6),
    hex(0xE8EEF9), hex(0xE5F4EC), hex(0xFDF1DC), hex(0xFBE9E7), hex(0x8A94A6),
    hex(0xFFFFFF), hex(0x2E7D4F), hex(0x9A5B00), hex(0xB42318), hex(0x18202A, 0.2f)};

constexpr AppPalette kDark{
    hex(0x171A20), hex(0x222731), hex(0x2A303B), hex(0x2E3440), hex(0x3A4250),
    hex(0xF1F4F8), hex(0xB0B9C8), hex(0x90B0FF), hex(0xA8C2FF), hex(0xBCD0FF),
    hex(0x2A3A5C), hex(0x1F3A2C), hex(0x3A2E1A), hex(0x3D2324), hex(0x5A6478),
    hex(0x0E1A33), hex(0x6FD39A), hex(0xF2B45A), hex(0xFF8A80), hex(0x000000, 0.45f)};

ui::Border border(Color c, float width, float radius = 8) { return ui::Border{c, width, radius}; }

// The light theme marks a disabled button by its muted fill without an outline; the dark theme
// keeps the surface fill and adds a 1 px border.
ButtonStyle standard_disabled(const Theme& t, const AppPalette& p) {
  return ButtonStyle{t.dark ? p.surface : p.surface_muted, p.text_secondary,
                     t.dark ? border(p.border, 1) : border(p.border, 0), std::nullopt};
}

bool hot(ButtonStatus s) { return s == ButtonStatus::Hovered || s == ButtonStatus::Pressed; }

// Multiplies the colour's own alpha instead of replacing it, so a translucent colour stays
// proportionally lighter: the dark shadow's 0.45 at opacity 0.5 becomes 0.225.
Color faded(Color c, float opacity) { return c.with_alpha(c.a * opacity); }

}  // namespace

Theme app_palette(std::uint8_t appearance, std::uint8_t system_scheme) {
  // An explicit choice beats the desktop: appearance 1 stays light even when `system_scheme` is 2.
  // The desktop's scheme counts only for appearance 0, and any other value gives light.
  const bool dark = appearance == 2 || (appearance == 0 && system_scheme == 2);
  if (dark) {
    return Theme{"Quorvanta Dark", true, hex(0x171A20), hex(0xF1F4F8), hex(0x90B0FF),
                 hex(0x6FD39A), hex(0xF2B45A), hex(0xFF8A80)};
  }
  return Theme{"Quorvanta Light", false, hex(0xF7F8FA), hex(0x18202A), hex(0x2457D6),
               hex(0x2E7D4F), hex(0x9A5B00), hex(0xB42318)};
}

// The theme's own six colours are not read here, so changing them in a `Theme` does not alter
// styles built from this palette.
AppPalette app_theme_palette(const Theme& theme) { return theme.dark ? kDark : kLight; }

ButtonStyle style_button_colors(const Theme& theme, ButtonStatus status, ButtonKind kind,
                                bool active) {
  const AppPalette p = app_theme_palette(theme);
  const bool disabled = status == ButtonStatus::Disabled;
  ButtonStyle s;
  if (kind == 1) {  // selected
    s.background = p.accent_soft;
    s.text = disabled ? p.text_secondary : p.accent;
    // A disabled selected button keeps its soft fill and 1 px accent outline but never gets the 2
    // px ring.
    s.border = border(p.accent, active && !disabled ? 2 : 1);
  } else if (kind == 2 || kind == 3 || kind >= 7) {  // primary
    // Kinds 2 and 3 return here before the ring is considered. Kinds 7 and above carry on to the
    // colours below.
    if (disabled) {
      if (kind == 3) return ButtonStyle{p.accent_soft, p.text_secondary, border(p.accent, 0), std::nullopt};
      if (kind == 2) return standard_disabled(theme, p);
    }
    s.background = status == ButtonStatus::Hovered   ? p.accent_hover
                   : status == ButtonStatus::Pressed ? p.accent_pressed
                                                     : p.accent;
    s.text = p.on_accent;
    // The ring takes the text colour: an accent or on-accent line at the
    // edge of an accent button melts into the fill or the card around it.
    s.border = active ? border(p.text, 2) : border(p.accent, 0);
  } else if (kind == 5) {  // ghost
    // Without hover or press the background stays unset, so whatever lies behind the button shows
    // through.
    if (!disabled && hot(status)) s.background = p.surface_muted;
    s.text = disabled ? p.text_secondary : p.text;
    s.border = active && !disabled ? border(p.accent, 2) : border(p.accent, 0);
  } else {  // standard
    // Returns before `active` is read, so a disabled standard button shows no focus ring.
    if (disabled) return standard_disabled(theme, p);
    s.background = hot(status) ? p.surface_muted : p.surface;
    s.text = p.text;
    s.border = active ? border(p.accent, 2) : border(p.border_strong, 1);
  }
  return s;
}

ButtonStyle style_button_faded(const Theme& theme, ButtonStatus status, float opacity,
                               ButtonKind kind) {
  ButtonStyle s = style_button_colors(theme, status, kind, false);
  // The background is optional: an idle ghost button has none to fade, and it must be tested
  // before it is dereferenced.
  if (s.background) s.background = faded(*s.background, opacity);
  s.text = faded(s.text, opacity);
  s.border.color = faded(s.border.color, opacity);
  return s;
}

ButtonStyle style_tool_row(const Theme& theme, ButtonStatus status, bool selected, bool focused) {
  const AppPalette p = app_theme_palette(theme);
  ButtonStyle s;
  if (hot(status)) s.background = p.surface_muted;
  s.text = status == ButtonStatus::Disabled ? p.text_secondary : p.text;
  s.border = focused ? border(p.accent, 2) : border(p.border, 0);
  // Comes last so that selection overrides both the hover fill and the disabled text colour. The
  // focus border set above is kept.
  if (selected) {
    s.text = p.accent;
    s.background = p.accent.with_alpha(0.12f);
  }
  return s;
}

ButtonStyle style_shelf_row(const Theme& theme, ButtonStatus status, bool focused, bool selected) {
  const AppPalette p = app_theme_palette(theme);
  ButtonStyle s = style_button_colors(theme, status, 5, focused);
  // Fill and border are both overwritten, so of kind 5's colours only the text remains, and
  // hovering does not change the row's look.
  s.background = selected ? p.accent_soft : p.surface;
  s.border = border(focused ? p.accent : p.border, focused ? 2 : 1);
  return s;
}

ui::TooltipLook style_tooltip(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ui::TooltipLook{p.surface, p.text, p.border, 12};
}

ContainerStyle style_status_badge(const Theme& theme, std::string_view word) {
  const AppPalette p = app_theme_palette(theme);
  ContainerStyle s;
  s.border = border(p.border, 0, 6);
  // The match is exact and case-sensitive; any other word, an empty one included, gets the neutral
  // muted badge.
  if (word == "Matches") {
    s.background = p.success_soft;
    s.text = p.success;
  } else if (word == "Missing") {
    s.background = p.warning_soft;
    s.text = p.warning;
  } else if (word == "Different") {
    s.background = p.danger_soft;
    s.text = p.danger;
  } else {
    s.background = p.surface_muted;
    s.text = p.text_secondary;
  }
  return s;
}

ContainerStyle style_settings_field(const Theme& theme, bool highlighted) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.surface_muted, p.text,
                        highlighted ? border(p.accent, 2) : border(p.border_strong, 1), std::nullopt};
}

// Fades fill, text, outline and shadow by the same factor, so the card appears and disappears as
// one piece. At opacity 0.5 the light theme's shadow goes from alpha 0.2 to 0.1.
ContainerStyle style_hud_card(const Theme& theme, float opacity) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{faded(p.surface, opacity), faded(p.text, opacity),
                        border(faded(p.outline, opacity), 1, 12),
                        ui::Shadow{faded(p.shadow, opacity), 0, kShadowOffsetY, kShadowBlur}};
}

ContainerStyle style_panel_surface(const Theme& theme) {
  return ContainerStyle{app_theme_palette(theme).surface, std::nullopt, {}, std::nullopt};
}

ContainerStyle style_panel_muted(const Theme& theme) {
  return ContainerStyle{app_theme_palette(theme).surface_muted, std::nullopt, {}, std::nullopt};
}

ContainerStyle style_divider(const Theme& theme) {
  return ContainerStyle{app_theme_palette(theme).border, std::nullopt, {}, std::nullopt};
}

ContainerStyle style_accent_badge(const Theme& theme) {
  const AppPalette p = app_theme_palette(theme);
  return ContainerStyle{p.accent_soft, p.accent, border(p.accent, 0, 10), std::nullopt};
}

}  // namespace quorvanta::desktop::look
