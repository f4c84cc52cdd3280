// The looks and input closures of the redaction inspector: the editors'
// Save button, the inspector's slider, and the closures that turn the hex
// field's text and the brush slider's value into the inspector's messages.
// Pure functions; interface thread.
#pragma once

#include <functional>
#include <string>

#include "desktop/look/palette.h"
#include "desktop/ui/style.h"

namespace quorvanta::desktop::look {

// The primary (kind 2) look; while `busy` (saving) it keeps the idle look
// instead of the disabled one; drawn active while `focused`.
std::function<ButtonStyle(ButtonStatus)> style_editor_save(const Theme& theme, bool busy, bool focused);

// The options slider; when not `enabled`: filled part `text_secondary`,
// the rest `surface_muted`, handle `text_secondary`.
std::function<ui::SliderStyle(ButtonStatus)> style_inspector_slider(const Theme& theme, bool enabled, bool active);

// The inspector's text-field message from the typed text.
template <class Msg, class Make>
std::function<Msg(std::string)> redact_text_input(Make make) {
  return [make](std::string text) -> Msg { return make(std::move(text)); };
}

// The inspector's numeric-field message from the slider's value.
template <class Msg, class Make>
std::function<Msg(double)> redact_slider_input(Make make) {
  return [make](double value) -> Msg { return make(value); };
}

}  // namespace quorvanta::desktop::look
