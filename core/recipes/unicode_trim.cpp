#include "core/recipes/unicode_trim.h"

#include <cstdint>

namespace quorvanta::core {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character starting at `i`; `length` receives its byte count.
// Invalid bytes decode as themselves (never white space).
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(i + k) & 0x3F);
  length = n;
  return c;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length))) break;
    start += length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length)) || begin + length != end) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace quorvanta::core
