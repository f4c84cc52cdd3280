/*
 * Turns the colours of a HudLook into container and button styles for the HUD's cards, marks and
 * buttons. The functions keep no state; the button styles are worked out anew from the status
 * passed in, and fading goes through faded().
 */
#include "desktop/hud/hud_look.h"

namespace quorvanta::desktop::hud {
namespace {

bool hot(ui::ButtonStatus status) {
  return status == ui::ButtonStatus::Hovered || status == ui::ButtonStatus::Pressed;
}

}  // namespace

// Scales the alpha the colour already has, so a shadow at 0.5 faded by 0.5 ends at 0.25 rather
// than 0.5.
ui::Color faded(ui::Color color, float opacity) { return color.with_alpha(color.a * opacity); }

ui::ContainerStyle style_hud_card(const HudLook& look, float opacity) {
  return ui::ContainerStyle{faded(look.surface, opacity), faded(look.text, opacity),
                            ui::Border{faded(look.outline, opacity), 1, 12},
                            ui::Shadow{faded(look.shadow, opacity), 0, 12, 28}};
}

ui::ButtonStyle style_hud_card_button(const HudLook& look, ui::ButtonStatus status) {
  ui::ButtonStyle s;
  s.background = hot(status) ? look.surface_muted : look.surface;
  s.text = status == ui::ButtonStatus::Disabled ? look.text_secondary : look.text;
  s.border = ui::Border{look.outline, 1, 12};
  s.shadow = ui::Shadow{look.shadow, 0, 12, 28};
  return s;
}

ui::ButtonStyle style_hud_link(const HudLook& look, ui::ButtonStatus status, float opacity) {
  ui::ButtonStyle s;
  // Otherwise the background stays at the style's default.
  if (hot(status)) s.background = look.surface_muted;
  s.text = faded(status == ui::ButtonStatus::Disabled ? look.text_secondary : look.text, opacity);
  return s;
}

ui::ContainerStyle style_hud_tint(ui::Color color, float opacity, bool circle) {
  ui::ContainerStyle s;
  s.background = faded(color, opacity);
  // 18 is half of the 36 px mark, which makes its square a full circle.
  s.border.radius = circle ? 18 : 9;
  return s;
}

ui::ButtonStyle style_hud_more(const HudLook& look, ui::ButtonStatus status, ui::Color color) {
  ui::ButtonStyle s;
  if (hot(status)) s.background = look.surface_muted;
  // Used as given: hud_more_button has already applied the row's opacity.
  s.text = color;
  return s;
}

}  // namespace quorvanta::desktop::hud
