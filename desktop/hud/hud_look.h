// The colours and button looks the HUD and the results page draw with,
// handed in by the application from its theme so that these views need
// nothing of the application itself. Plain values.
#pragma once

#include <cstdint>
#include <functional>

#include "desktop/ui/style.h"

namespace quorvanta::desktop::hud {

struct HudLook {
  bool dark = false;
  ui::Color background, surface, surface_muted, outline, shadow, text, text_secondary, accent, accent_soft,
      success, success_soft, danger, danger_soft;
  // A shared button of a kind (2 primary, 4 standard), faded by an opacity.
  std::function<ui::ButtonStyle(ui::ButtonStatus, float opacity, std::uint8_t kind)> button;
};

ui::Color faded(ui::Color color, float opacity);

ui::ContainerStyle style_hud_card(const HudLook& look, float opacity);
ui::ButtonStyle style_hud_card_button(const HudLook& look, ui::ButtonStatus status);
ui::ButtonStyle style_hud_link(const HudLook& look, ui::ButtonStatus status, float opacity);
// A tinted mark: a 9 px square corner, or a circle (radius 18) when `circle`.
ui::ContainerStyle style_hud_tint(ui::Color color, float opacity, bool circle);
// A borderless text button in `color`; `surface_muted` while hovered or pressed.
ui::ButtonStyle style_hud_more(const HudLook& look, ui::ButtonStatus status, ui::Color color);

}  // namespace quorvanta::desktop::hud
