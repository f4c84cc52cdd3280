// A HUD look of plain colours for view and layout tests.
#pragma once

#include "desktop/hud/hud_look.h"

namespace quorvanta::desktop::hud::testing {

// Every colour is fully opaque, and each soft colour is a light tint of its strong one, so success
// {0, 1, 0} pairs with {0.8, 1, 0.8}.
inline HudLook test_look() {
  HudLook look;
  look.surface = ui::Color{1, 1, 1, 1};
  look.surface_muted = ui::Color{0.9F, 0.9F, 0.9F, 1};
  look.text = ui::Color{0, 0, 0, 1};
  look.text_secondary = ui::Color{0.4F, 0.4F, 0.4F, 1};
  look.accent = ui::Color{0, 0, 1, 1};
  look.accent_soft = ui::Color{0.8F, 0.8F, 1, 1};
  look.success = ui::Color{0, 1, 0, 1};
  look.success_soft = ui::Color{0.8F, 1, 0.8F, 1};
  look.danger = ui::Color{1, 0, 0, 1};
  look.danger_soft = ui::Color{1, 0.8F, 0.8F, 1};
  // The status and the last argument are ignored; only the opacity has an effect, as the alpha of
  // a black colour.
  look.button = [](ui::ButtonStatus, float opacity, std::uint8_t) {
    return ui::ButtonStyle{std::nullopt, ui::Color{0, 0, 0, opacity}, {}, std::nullopt};
  };
  return look;
}

}  // namespace quorvanta::desktop::hud::testing
