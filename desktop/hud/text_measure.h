// Measuring text the way the toolkit lays it out: the width of one line and
// the height of a text wrapped into a width, in the given font with a line
// height of 1.3 times its size. TextMeasure is an interface so that sizing
// rules can be tested with a fixed-advance stand-in; QtTextMeasure uses the
// toolkit's own layout (needs a QGuiApplication; interface thread only).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ui/style.h"

namespace quorvanta::desktop::hud {

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual float line_width(std::string_view text, const ui::Font& font) const = 0;
  // The lines of the text wrapped at word boundaries into `width` (taken as
  // at least 1 px); a word wider than the width is broken.
  virtual std::vector<std::string> wrap_lines(std::string_view text, const ui::Font& font, float width) const = 0;

  // Height of the wrapped text: its lines times 1.3 times the size.
  float wrapped_height(std::string_view text, const ui::Font& font, float width) const {
    const std::size_t lines = std::max<std::size_t>(1, wrap_lines(text, font, width).size());
    return static_cast<float>(lines) * font.size * font.line_height;
  }
};

class QtTextMeasure final : public TextMeasure {
 public:
  float line_width(std::string_view text, const ui::Font& font) const override;
  std::vector<std::string> wrap_lines(std::string_view text, const ui::Font& font, float width) const override;
};

// The measure the HUD uses at run time.
const TextMeasure& default_text_measure();

ui::Font hud_font(float size, ui::FontWeight weight);

}  // namespace quorvanta::desktop::hud
