/*
 * Shortens a text by taking characters out of its middle until a measure says it fits.
 * elide_file_name picks the part that may be cut and hands over to elide_middle_of_head, which
 * tries candidates from longest to shortest. The overloads taking a font size build their measure
 * with embedded_font_measure, so their widths come from embedded_text_width.
 */
#include "core/texts/text_fitting.h"

#include <algorithm>
#include <vector>

#include "core/error/utf8.h"
#include "core/fonts/embedded.h"

namespace quorvanta::core {
namespace {

constexpr std::string_view kEllipsis = "…";

// Byte offsets where the characters of `text` begin, plus its end. An invalid
// byte counts as one character of its own.
std::vector<std::size_t> char_boundaries(std::string_view text) {
  std::vector<std::size_t> bounds;
  std::size_t i = 0;
  while (i < text.size()) {
    bounds.push_back(i);
    const std::size_t length = utf8_sequence_length(text, i);
    i += length == 0 ? 1 : length;
  }
  bounds.push_back(text.size());
  return bounds;
}

}  // namespace

std::string elide_middle_of_head(std::string_view text, std::size_t head, double max_width,
                                 const TextMeasure& measure) {
  // Written as a negation so that NaN is refused too.
  if (!(max_width > 0.0)) return {};
  if (measure(text) <= max_width) return std::string(text);
  const std::string_view cut = text.substr(0, std::min(head, text.size()));
  const std::string_view rest = text.substr(cut.size());

  const std::vector<std::size_t> bounds = char_boundaries(cut);
  const std::size_t chars = bounds.size() - 1;
  std::string candidate;
  // k is how many characters of the head are kept, the odd one at the start. For "abcd.txt" with a
  // head of 4, k = 3 gives "ab…d.txt", k = 2 "a…d.txt" and k = 0 "….txt". Cutting at the offsets
  // in bounds keeps multi-byte characters whole.
  for (std::size_t k = chars; k-- > 0;) {
    const std::size_t start = (k + 1) / 2;
    const std::size_t end = k / 2;
    candidate.assign(cut.substr(0, bounds[start]));
    candidate += kEllipsis;
    candidate += cut.substr(bounds[chars - end]);
    candidate += rest;
    if (measure(candidate) <= max_width) return candidate;
  }
  return {};
}

std::string elide_file_name(std::string_view text, double max_width, const TextMeasure& measure) {
  // Stem and extension split at the last dot; a leading dot belongs to the stem.
  const std::size_t dot = text.rfind('.');
  // "a.tar.gz" may be cut within "a.tar"; ".bashrc" has no extension and may be cut anywhere.
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  return elide_middle_of_head(text, has_extension ? dot : text.size(), max_width, measure);
}

std::string elide_file_name(std::string_view text, std::uint32_t font_size,
                            assets::FontFace face, double max_width) {
  return elide_file_name(text, max_width, embedded_font_measure(font_size, face));
}

double embedded_text_width(std::string_view text, double font_size, assets::FontFace face) {
  return fonts::embedded_advance_width(text, font_size, face);
}

double text_advance_width(std::string_view text, double font_size) {
  return embedded_text_width(text, font_size, assets::FontFace::InterRegular);
}

std::string elide_middle_of_head(std::string_view text, std::size_t head, std::uint32_t font_size,
                                 assets::FontFace face, double max_width) {
  return elide_middle_of_head(text, head, max_width, embedded_font_measure(font_size, face));
}

TextMeasure embedded_font_measure(double font_size, assets::FontFace face) {
  // Captures by value, because the returned function outlives this call.
  return [font_size, face](std::string_view text) {
    return embedded_text_width(text, font_size, face);
  };
}

}  // namespace quorvanta::core
