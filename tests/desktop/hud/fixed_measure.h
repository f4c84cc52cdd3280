// A text measure with a fixed advance per character (half the font size), so
// that fitting and sizing rules can be checked by counting characters.
#pragma once

#include <string>
#include <vector>

#include "core/error/utf8.h"
#include "desktop/hud/text_measure.h"

namespace quorvanta::desktop::hud::testing {

class FixedMeasure final : public TextMeasure {
 public:
  static float advance(const ui::Font& font) { return font.size / 2.0F; }
  static std::size_t chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += std::max<std::size_t>(1, core::utf8_sequence_length(text, i))) ++n;
    return n;
  }
  float line_width(std::string_view text, const ui::Font& font) const override {
    return static_cast<float>(chars(text)) * advance(font);
  }
  std::vector<std::string> wrap_lines(std::string_view text, const ui::Font& font, float width) const override {
    const std::size_t per_line = std::max<std::size_t>(1, static_cast<std::size_t>(width / advance(font)));
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find(' ', start), text.size());
      const std::string word(text.substr(start, end - start));
      const std::string joined = line.empty() ? word : line + " " + word;
      if (chars(joined) <= per_line || line.empty()) {
        line = joined;
      } else {
        lines.push_back(line);
        line = word;
      }
      start = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    // A word longer than a line is broken, as the toolkit does.
    std::vector<std::string> broken;
    for (const std::string& l : lines) {
      for (std::size_t i = 0; i < l.size(); i += per_line) broken.push_back(l.substr(i, per_line));
      if (l.empty()) broken.push_back(l);
    }
    return broken;
  }
};

}  // namespace quorvanta::desktop::hud::testing
