// The main window's style functions and input closures: a button of one
// kind, text in one of two colours, the options slider, and the closures
// that turn the recipe search and option fields' input into messages.
// Pure; interface thread (views build them).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "desktop/look/palette.h"

namespace quorvanta::desktop::look {

// `style_button_colors` of the kind, active (the focus ring) while focused.
std::function<ButtonStyle(ButtonStatus)> style_button_kind(const Theme& theme, ButtonKind kind, bool focused);

// The text colour chosen of two (first when `second` is false); no background.
ContainerStyle style_two_tone_text(Color first, Color other, bool second);

// The options slider: accent rail up to the handle, a round accent handle
// with a 2 px accent ring while it has the keyboard focus.
std::function<ui::SliderStyle(ButtonStatus)> style_option_slider(const Theme& theme, bool active);

// A text field's frame on the main window: the surface, a 1 px strong
// border with corners 8, the theme's text; the border thickens while the
// field has the keyboard focus.
ContainerStyle style_text_field(const Theme& theme);
// The same frame for a choice list the panel's keys reach: a 2 px accent
// border while it is the focused control.
ContainerStyle style_text_field(const Theme& theme, bool focused);

// The frame around a control that draws no ring of its own (a toggle): a
// 2 px accent border with corners 8 while it is the focused control, none
// otherwise.
ContainerStyle style_focus_frame(const Theme& theme, bool focused);

// The recipe search field's input: the search message of the typed text.
template <class Msg, class Make>
std::function<Msg(std::string)> tools_search_input(Make make) {
  return [make](std::string text) -> Msg { return make(std::move(text)); };
}

// An option field's input: the option's key and the typed text.
template <class Msg, class Make>
std::function<Msg(std::string)> option_text_input(std::string key, Make make) {
  return [key = std::move(key), make](std::string text) -> Msg { return make(key, std::move(text)); };
}

// A slider's or toggle's input: the option's key and the new value.
template <class Msg, class Value, class Make>
std::function<Msg(Value)> option_value_input(std::string key, Make make) {
  return [key = std::move(key), make](Value value) -> Msg { return make(key, value); };
}

}  // namespace quorvanta::desktop::look
