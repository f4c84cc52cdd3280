/*
 * Sorts single code points into classes and steps through UTF-8 text by character. ASCII is
 * settled by plain comparisons, and other code points go to ICU property lookups. The stepping
 * functions rest on char_at, which reports a length of at least one byte, so a loop that advances
 * by it ends even on malformed text.
 */
#include "pii/characters.h"

#include <unicode/uchar.h>

#include "core/error/utf8.h"

namespace quorvanta::pii {

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_alphanumeric(char32_t c) {
  if (is_ascii_alnum(c)) return true;
  if (c < 0x80) return false;
  auto cp = static_cast<UChar32>(c);
  // The numeric type takes in more than decimal digits: fractions such as ½ count as well.
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool is_word_character(char32_t c) { return c == '_' || is_alphanumeric(c); }

bool is_white_space(char32_t c) {
  if ((c >= 9 && c <= 13) || c == ' ') return true;
  return c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// The character starting at byte i (a boundary) and its length; invalid
// bytes read as themselves.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
  std::size_t n = core::utf8_sequence_length(s, i);
  if (n == 0) return {static_cast<unsigned char>(s[i]), 1};
  return {core::utf8_decode(s, i, n), n};
}

// The start of the character that ends just before byte i (i > 0).
std::size_t prev_boundary(std::string_view s, std::size_t i) {
  // Steps back over at most three continuation bytes (10xxxxxx), the most a UTF-8 character has.
  // For "é" (C3 A9) ending at i = 2, j goes from 1 to 0.
  std::size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return j;
}

std::optional<char32_t> char_before(std::string_view s, std::size_t i) {
  if (i == 0) return std::nullopt;
  return char_at(s, prev_boundary(s, i)).first;
}

std::optional<char32_t> char_after(std::string_view s, std::size_t i) {
  if (i >= s.size()) return std::nullopt;
  return char_at(s, i).first;
}

std::size_t next_boundary(std::string_view s, std::size_t i) { return i + char_at(s, i).second; }

}  // namespace quorvanta::pii
