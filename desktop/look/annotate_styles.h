// The annotation editor's looks and input closures: buttons coloured by kind
// with their focus ring, the round colour chips of the swatch row, and the
// closures that turn the text entry's typing and the magnifier slider's
// moves into the editor's messages. Pure; interface thread (views build
// them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// `style_button_colors` of the kind with the active (focus ring) flag.
std::function<ButtonStyle(ButtonStatus)> style_button_kind_active(const Theme& theme, ButtonKind kind, bool active);

// A colour chip: the colour itself (alpha byte / 255) with corner radius 14;
// a 2 px accent border when selected or hovered, else 1 px `border_strong`.
ButtonStyle style_colour_chip(const Theme& theme, ButtonStatus status, std::uint8_t red, std::uint8_t green,
                              std::uint8_t blue, std::uint8_t alpha, bool selected);

// The text entry's typing: the editor's text message of the whole content.
template <class Msg, class Make>
std::function<Msg(std::string)> annotate_text_input(Make make) {
  return [make](std::string text) -> Msg { return make(std::move(text)); };
}

// The magnifier slider's moves: the editor's message under the id
// "magnifier-zoom" with the new value.
template <class Msg, class Make>
std::function<Msg(double)> annotate_zoom_input(Make make) {
  return [make](double value) -> Msg { return make(std::string("magnifier-zoom"), value); };
}

}  // namespace quorvanta::desktop::look
