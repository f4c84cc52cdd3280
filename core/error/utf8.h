// Small UTF-8 checks shared by every module that handles outside text.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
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

// The UTF-16 sequence whose first 16-bit unit starts at bytes[i] (i + 1 must
// be inside `bytes`), in the given byte order: its length in bytes (2, or 4
// for a surrogate pair) and its code point. An unpaired surrogate is invalid
// with length 2. Inline: decoders call it once per unit of large texts.
struct Utf16Step {
  std::size_t length = 2;
  char32_t code_point = 0;
  bool valid = false;
};
inline Utf16Step utf16_step(std::string_view bytes, std::size_t i, bool big_endian) {
  const auto unit = [&](std::size_t k) -> char32_t {
    const auto b0 = static_cast<unsigned char>(bytes[k]);
    const auto b1 = static_cast<unsigned char>(bytes[k + 1]);
    return big_endian ? (char32_t{b0} << 8) | b1 : (char32_t{b1} << 8) | b0;
  };
  const char32_t first = unit(i);
  if (first < 0xD800 || first > 0xDFFF) return {2, first, true};
  if (first > 0xDBFF || i + 3 >= bytes.size()) return {2, first, false};
  const char32_t second = unit(i + 2);
  if (second < 0xDC00 || second > 0xDFFF) return {2, first, false};
  return {4, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), true};
}

// Writes the UTF-8 bytes of `c` (at most U+10FFFF) into `out` and answers
// their count. Allocates nothing, so signal handlers may use it.
std::size_t utf8_encode(char32_t c, char (&out)[4]);

// The UTF-8 bytes of `c`.
std::string utf8_encode(char32_t c);

// `text` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The UTF-8 of UTF-16 `units` in the given byte order (no byte-order mark
// expected), or nothing for an odd length or an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view units, bool big_endian);

// Whether `bytes`, which carry no byte-order mark, read as UTF-16LE text by
// the pattern of NUL bytes such text has: over the first 4 KiB, at least two
// units, none of them NUL or an unpaired surrogate (one cut off at the end
// aside), every unit below 0x80 printable or a tab or line end, and at least
// half of them of the form "character byte, NUL byte". A UTF-8 text holds no
// NUL byte, so it never reads as UTF-16 by this rule.
bool looks_like_unmarked_utf16le(std::string_view bytes);

// The longest prefix of `text` of at most `max_bytes` bytes that does not
// end inside a UTF-8 sequence (the cut moves back over continuation bytes).
std::string_view utf8_prefix_at_boundary(std::string_view text, std::size_t max_bytes);

// Unicode White_Space.
bool is_unicode_white_space(char32_t c);

// `text` without its leading U+FEFF marks, then without its leading Unicode
// white space. `text` must be valid UTF-8.
std::string_view trim_bom_then_white_space(std::string_view text);

// `text` without leading and trailing Unicode white space; bytes that are not
// valid UTF-8 are never white space.
std::string_view trim_unicode_white_space(std::string_view text);

// Where outside text stops being UTF-8, in the words of the error texts that
// report it. An invalid sequence is measured by the usual rule: the maximal
// prefix of a sequence that cannot be completed.
struct Utf8Fault {
  std::size_t valid_up_to = 0;              // index of the first byte of the bad sequence
  std::optional<std::size_t> error_length;  // absent when the input ends inside a sequence
};

// The first fault of `bytes`, or nothing when they are valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of N bytes from index I", or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_fault_text(const Utf8Fault& fault);

}  // namespace quorvanta::core
