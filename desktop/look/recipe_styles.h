// The recipe editor's looks: the colour swatch, the scrim behind a dialog
// (the add-background editor's too) and the custom colour field's input.
// Pure; interface thread (views build them).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// A swatch filled with the colour (red, green, blue bytes), opaque, no border.
ContainerStyle style_swatch_rgba(std::array<std::uint8_t, 3> rgb);

// Black at alpha 0.3 over the window, no border.
ContainerStyle style_scrim();

// The recipe editor's text field: the message of the typed text.
template <class Msg, class Make>
std::function<Msg(std::string)> recipe_text_input(Make make) {
  return [make](std::string text) -> Msg { return make(std::move(text)); };
}

}  // namespace quorvanta::desktop::look
