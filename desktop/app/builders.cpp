/*
 * Turns plain values into UI elements for the views and keeps no state beyond its constant tables.
 * An icon goes from table index to name, from name to a font code point, and from there to UTF-8
 * text drawn in the icon font. Buttons are layered in a similar way: the text button styles its
 * label and hands it to the general button, which adds padding, height and colours. An index or
 * size class out of range is absorbed here and not reported to the caller.
 */
#include "desktop/app/builders.h"

#include <array>

#include "assets/fonts/fonts.h"
#include "core/error/utf8.h"

namespace quorvanta::desktop::app {
namespace {

// A name's position is the icon's number, so inserting or reordering names changes the icon at
// call sites that pass an index. A list longer than kIconCount does not compile, but a shorter one
// compiles and leaves empty names at the end.
constexpr std::array<std::string_view, kIconCount> kIconNames = {
    "rectangle-vertical", "fingerprint", "rectangle-horizontal", "smartphone",
    "circle-user-round", "image", "star", "mouse-pointer-2", "move-up-right", "minus", "circle",
    "highlighter", "type", "circle-dot", "step-back", "step-forward", "play", "square", "crop",
    "proportions", "wand-sparkles", "spline", "shrink", "minimize-2", "tag", "palette", "layers",
    "scan-qr-code", "eye-off", "shield-check", "pen-line", "file-stack", "layout-grid", "archive",
    "package-open", "volume-x", "gauge", "images", "split", "scissors", "merge", "rows-3",
    "list-ordered", "stamp", "scan-text", "volume-2", "audio-waveform", "blend", "audio-lines",
    "folder-input", "copy", "check", "link", "send", "pin", "square-terminal", "wrench",
    "circle-ellipsis", "undo-2", "sliders-horizontal", "mouse-pointer-click", "folder-output",
    "blocks", "info", "circle-check", "settings", "upload", "file", "x", "folder",
    "folder-search", "chevron-left", "chevron-down", "arrow-right", "arrow-up", "arrow-down",
    "zoom-out", "zoom-in", "circle-alert", "triangle-alert"};

}  // namespace

IconRecord icon_glyph(std::size_t index) {
  if (index >= kIconCount) return {};
  const std::string_view name = kIconNames[index];
  // A name the font lookup does not know gets code point 0, the same as an index past the table,
  // and icon_text turns both into an empty string.
  return IconRecord{name, assets::lucide_code_point(name).value_or(0)};
}

std::string icon_text(std::size_t index) {
  const IconRecord icon = icon_glyph(index);
  return icon.code_point == 0 ? std::string() : core::utf8_encode(icon.code_point);
}

Element ui_styled_text(std::string label, std::uint8_t style_code) {
  const bool strong = style_code >= 1 && style_code <= 3;
  return ui::text<Message>(std::move(label))
      .font(ui::Font{"Inter", strong ? ui::FontWeight::SemiBold : ui::FontWeight::Medium, 13, 1.3f});
}

Element lucide_icon(std::size_t index) {
  return ui::text<Message>(icon_text(index)).font(ui::Font{"lucide", ui::FontWeight::Regular, 18, 1.3f});
}

Element ui_styled_button(Element content, const Theme& theme, ButtonKind kind, bool focused,
                         std::uint8_t size_class, std::optional<Message> on_press) {
  // The size class is capped at 2 before it is used as an index, so a value such as 7 gives the 40
  // px height and does not read past the array.
  static constexpr float kHeights[] = {30, 34, 40};
  auto inner = ui::container<Message>(std::move(content))
                   .padding(ui::Padding{0, 8, 0, 8})
                   .align_y(ui::Align::Center)
                   .height(ui::Length::fill());
  // The style callback takes its own copy of the theme because it can run after this call has
  // returned, when the caller's reference may no longer be valid.
  return ui::button<Message>(std::move(inner), std::move(on_press))
      .padding(ui::Padding::all(2))
      .height(ui::Length::fixed(kHeights[std::min<std::uint8_t>(size_class, 2)]))
      .button_style([theme, kind, focused](ui::ButtonStatus status) {
        return style_button_colors(theme, status, kind, focused);
      });
}

Element ui_text_button(std::string label, const Theme& theme, ButtonKind kind,
                       std::uint8_t size_class, std::optional<Message> on_press) {
  return ui_styled_button(ui_styled_text(std::move(label), 0), theme, kind, false, size_class,
                          std::move(on_press));
}

Element ui_text_field(std::string placeholder, std::string value,
                      std::function<Message(std::string)> on_input) {
  // The line height is a ratio of the font size: 18/13 times 13 px gives 18 px.
  auto field = ui::text_input<Message>(std::move(placeholder), std::move(value), std::move(on_input))
                   .font(ui::Font{"Inter", ui::FontWeight::Regular, 13, 18.0f / 13.0f})
                   .padding(ui::Padding::symmetric(8, 10));
  return field;
}

Element ui_scroll_area(Element content, std::string id) {
  return ui::scrollable<Message>(std::move(content)).id(std::move(id));
}

}  // namespace quorvanta::desktop::app
