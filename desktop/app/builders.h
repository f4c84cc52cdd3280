// The shared widget builders every view uses: labels at the fixed sizes,
// buttons of three heights, the compact text field, thin scroll areas, and
// icons from the lucide icon font by their table index. Pure functions;
// interface thread (they only build values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/message.h"
#include "desktop/app/palette.h"
#include "desktop/ui/element.h"

namespace quorvanta::desktop::app {

using Element = ui::Element<Message>;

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
Element ui_styled_text(std::string label, std::uint8_t style_code);
// One icon as text: family "lucide", 18 px, line height 1.3.
Element lucide_icon(std::size_t index);
// Content in a button 30, 34 or 40 px high (size class 0, 1, 2), padded 8 px
// left and right, coloured by `style_button_colors` of the kind.
Element ui_styled_button(Element content, const Theme& theme, ButtonKind kind, bool focused,
                         std::uint8_t size_class, std::optional<Message> on_press);
Element ui_text_button(std::string label, const Theme& theme, ButtonKind kind,
                       std::uint8_t size_class, std::optional<Message> on_press);
// A single-line text input: Inter 13 px, padding 8 × 10, line height 18 px.
Element ui_text_field(std::string placeholder, std::string value,
                      std::function<Message(std::string)> on_input);
// Vertical scrolling with a 10 px scroll bar.
Element ui_scroll_area(Element content, std::string id);

}  // namespace quorvanta::desktop::app
