// Small UTF-8 checks shared by every module that handles outside text.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvanta::core {

struct Utf8Scan {
  std::size_t valid_up_to = 0;  // length of the longest valid prefix
  // The text is valid, or its only fault is an incomplete character at the
  // very end.
  bool valid = true;
  bool truncated_at_end = false;
};

// Where `text` stops being valid UTF-8, and why.
Utf8Scan utf8_scan(std::string_view text);

inline bool is_valid_utf8(std::string_view text) {
  const Utf8Scan scan = utf8_scan(text);
  return scan.valid && !scan.truncated_at_end;
}

// The sequence that starts at text[i]: its length when valid; otherwise the
// length of its maximal prefix that could still start a valid sequence, and
// whether the text ended inside that prefix.
struct Utf8Step {
  std::size_t length = 0;
  bool valid = false;
  bool incomplete = false;
};
Utf8Step utf8_step(std::string_view text, std::size_t i);

// Length of the valid sequence starting at text[i] (1 to 4), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// Decodes the code point of a valid sequence of `length` bytes at text[i].
char32_t utf8_decode(std::string_view text, std::size_t i, std::size_t length);

// Writes the UTF-8 bytes of `c` (at most U+10FFFF) into `out` and answers
// their count. Allocates nothing, so signal handlers may use it.
std::size_t utf8_encode(char32_t c, char (&out)[4]);

// The UTF-8 bytes of `c`.
std::string utf8_encode(char32_t c);

// `text` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// `text` without its leading U+FEFF marks, then without its leading Unicode
// white space. `text` must be valid UTF-8.
std::string_view trim_bom_then_white_space(std::string_view text);

// `text` without leading and trailing Unicode white space; bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quorvanta::core
