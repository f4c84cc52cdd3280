/*
 * Fills lines greedily: a word joins the current line while the joined text still fits, and
 * otherwise starts a new one.
 */
#include "core/texts/text_wrap.h"

#include <algorithm>

#include "core/texts/text_fitting.h"

namespace quorvanta::core {

std::string wrap_text_to_width(std::string_view text, double font_size, assets::FontFace face, double max_width) {
  std::string out;
  std::string line;
  auto width = [&](std::string_view t) { return embedded_text_width(t, font_size, face); };
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    // The empty-line test lets a word wider than max_width stand alone instead of putting a blank
    // line before it.
    if (!line.empty() && width(candidate) > max_width) {
      out += line + "\n";
      line = std::string(word);
    } else {
      line = candidate;
    }
    start = end + 1;
  }
  return out + line;
}

}  // namespace quorvanta::core
