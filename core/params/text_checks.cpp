#include "core/params/text_checks.h"

#include "core/format/utf8.h"

namespace quorvanta::core {

namespace {

// True when a valid sequence of white space starts at text[i]; its length
// goes to `length`.
bool white_space_at(std::string_view text, std::size_t i, std::size_t& length) {
  length = utf8_sequence_length(text, i);
  return length != 0 && is_unicode_white_space(utf8_decode(text, i, length));
}

}  // namespace

std::optional<std::u32string> utf8_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return std::nullopt;
    out.push_back(utf8_decode(text, i, length));
    i += length;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && white_space_at(text, begin, length)) begin += length;
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!white_space_at(text, start, length) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quorvanta::core
