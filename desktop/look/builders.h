// The shared widget builders every view uses: labels at the fixed sizes,
// buttons of three heights, the compact text field, thin scroll areas, and
// icons from the lucide icon font by their table index. Each builder is a
// template on the window's message type, so a window module builds its own
// elements without knowing the application's message. Pure functions;
// interface thread (they only build values).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/look/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::look {

struct IconRecord {
  std::string_view name;
  char32_t code_point = 0;  // 0 when the font has no such glyph
};

inline constexpr std::size_t kIconCount = 80;

// The icon at a table index (0-79); index 72 is "chevron-down".
IconRecord icon_glyph(std::size_t index);
// The icon's code point as UTF-8.
std::string icon_text(std::size_t index);

// Labels: Inter 13 px, line height 1.3; SemiBold for style codes 1-3, Medium otherwise.
template <class Msg>
ui::Element<Msg> ui_styled_text(std::string label, std::uint8_t style_code) {
  const bool strong = style_code >= 1 && style_code <= 3;
  return ui::text<Msg>(std::move(label))
      .font(ui::Font{"Inter", strong ? ui::FontWeight::SemiBold : ui::FontWeight::Medium, 13, 1.3f});
}

// One icon as text: family "lucide", 18 px, line height 1.3.
template <class Msg>
ui::Element<Msg> lucide_icon(std::size_t index) {
  return ui::text<Msg>(icon_text(index)).font(ui::Font{"lucide", ui::FontWeight::Regular, 18, 1.3f});
}

// Content in a button 30, 34 or 40 px high (size class 0, 1, 2), padded 8 px
// left and right, coloured by `style_button_colors` of the kind.
template <class Msg>
ui::Element<Msg> ui_styled_button(ui::Element<Msg> content, const Theme& theme, ButtonKind kind,
                                  bool focused, std::uint8_t size_class,
                                  std::optional<Msg> on_press) {
  static constexpr float kHeights[] = {30, 34, 40};
  auto inner = ui::container<Msg>(std::move(content))
                   .padding(ui::Padding{0, 8, 0, 8})
                   .align_y(ui::Align::Center)
                   .height(ui::Length::fill());
  return ui::button<Msg>(std::move(inner), std::move(on_press))
      .padding(ui::Padding::all(2))
      .height(ui::Length::fixed(kHeights[std::min<std::uint8_t>(size_class, 2)]))
      .button_style([theme, kind, focused](ui::ButtonStatus status) {
        return style_button_colors(theme, status, kind, focused);
      })
      .focused_button_style([theme, kind](ui::ButtonStatus status) {
        return style_button_colors(theme, status, kind, true);
      });
}

template <class Msg>
ui::Element<Msg> ui_text_button(std::string label, const Theme& theme, ButtonKind kind,
                                std::uint8_t size_class, std::optional<Msg> on_press) {
  return ui_styled_button<Msg>(ui_styled_text<Msg>(std::move(label), 0), theme, kind, false,
                               size_class, std::move(on_press));
}

// A single-line text input: Inter 13 px, padding 8 × 10, line height 18 px.
template <class Msg>
ui::Element<Msg> ui_text_field(std::string placeholder, std::string value,
                               std::function<Msg(std::string)> on_input) {
  return ui::text_input<Msg>(std::move(placeholder), std::move(value), std::move(on_input))
      .font(ui::Font{"Inter", ui::FontWeight::Regular, 13, 18.0f / 13.0f})
      .padding(ui::Padding::symmetric(8, 10));
}

// Vertical scrolling with a 10 px scroll bar.
template <class Msg>
ui::Element<Msg> ui_scroll_area(ui::Element<Msg> content, std::string id) {
  return ui::scrollable<Msg>(std::move(content)).id(std::move(id));
}

// A label in Inter at a size, weight and colour, line height 1.3.
template <class Msg>
ui::Element<Msg> label(std::string text, float size, ui::FontWeight weight, ui::Color color) {
  return ui::text<Msg>(std::move(text)).font(ui::Font{"Inter", weight, size, 1.3f}).color(color);
}

// A window whose content arrives with a later change: a title and a line
// of detail on the window's background.
template <class Msg>
ui::Element<Msg> placeholder_view(const Theme& theme, std::string title, std::string detail) {
  const AppPalette p = app_theme_palette(theme);
  std::vector<ui::Element<Msg>> items;
  items.push_back(label<Msg>(std::move(title), 22, ui::FontWeight::Bold, p.text));
  items.push_back(label<Msg>(std::move(detail), 13, ui::FontWeight::Regular, p.text_secondary));
  return ui::container<Msg>(ui::column<Msg>(std::move(items)).spacing(8))
      .padding(ui::Padding::all(24))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(ContainerStyle{p.background, p.text, {}, std::nullopt});
}

}  // namespace quorvanta::desktop::look
