// Characters of recognised text as the detectors and the field reader see
// them: ASCII and Unicode classes (through ICU) and stepping over UTF-8 by
// character, invalid bytes reading as themselves.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvanta::pii {

bool is_ascii_alnum(char32_t c);
bool is_ascii_digit(char32_t c);
// A letter or digit of any script.
bool is_alphanumeric(char32_t c);
// A letter of any script.
bool is_letter(char32_t c);
bool is_word_character(char32_t c);
bool is_white_space(char32_t c);

// The character starting at byte i (a boundary) and its length.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i);
// The start of the character that ends just before byte i (i > 0).
std::size_t prev_boundary(std::string_view s, std::size_t i);
std::optional<char32_t> char_before(std::string_view s, std::size_t i);
std::optional<char32_t> char_after(std::string_view s, std::size_t i);
std::size_t next_boundary(std::string_view s, std::size_t i);

}  // namespace quorvanta::pii
