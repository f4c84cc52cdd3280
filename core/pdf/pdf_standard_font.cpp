/*
 * Converts between UTF-8 and WinAnsi bytes and measures such bytes in Helvetica, all from two
 * constant tables. Encoding and decoding share kHighCodes, read by index in one direction and
 * searched by value in the other, so the two agree on every assigned code. Text is encoded first,
 * and the resulting bytes, not the UTF-8, are what the width function expects.
 */
#include "core/pdf/pdf_standard_font.h"

#include <array>
#include <cstdint>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

// Code points of the codes 0x80 to 0x9F; 0 where the code is unassigned.
// Every other code is its own code point.
constexpr std::array<char16_t, 32> kHighCodes = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Helvetica's advance widths (1/1000 em) by WinAnsiEncoding code. Control
// and unassigned codes are 556; i-grave to i-diaeresis are 222 (the width of
// i) and o-slash 556 (the width of o).
constexpr std::array<std::uint16_t, 256> kHelveticaWidths = {
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 556,
    556, 556, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 556, 611, 556,
    556, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 556, 500, 667,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 222, 222, 222, 222,
    556, 556, 556, 556, 556, 556, 556, 584, 556, 556, 556, 556, 556, 500, 556, 500,
};

constexpr char32_t kReplacement = 0xFFFD;

// Unassigned codes become U+FFFD, which has no code of its own, so a decoded text that holds one
// can't be encoded again.
char32_t code_point_of(unsigned char code) {
  if (code >= 0x80 && code <= 0x9F) {
    const char16_t mapped = kHighCodes[code - 0x80];
    return mapped == 0 ? kReplacement : mapped;
  }
  return code;
}

// U+20AC sits at index 0 of kHighCodes and so gives 0x80. The control characters U+0080 to U+009F
// pass the first test by and match no table entry, so they yield nothing instead of being taken
// for the codes of the same number.
std::optional<unsigned char> code_of(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kHighCodes.size(); ++i) {
    if (kHighCodes[i] != 0 && kHighCodes[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> pdf_win_ansi_encode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    // One malformed sequence or one character without a code rejects the whole text; no partial
    // result is returned.
    if (length == 0) return std::nullopt;
    const auto code = code_of(utf8_decode(text, i, length));
    if (!code) return std::nullopt;
    bytes.push_back(static_cast<char>(*code));
    i += length;
  }
  return bytes;
}

std::string pdf_win_ansi_decode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) text += utf8_encode(code_point_of(static_cast<unsigned char>(byte)));
  return text;
}

double helvetica_text_width(std::string_view win_ansi_bytes) {
  std::uint64_t units = 0;
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. "Hi"
  // adds 722 and 222, giving 0.944.
  for (const char byte : win_ansi_bytes) units += kHelveticaWidths[static_cast<unsigned char>(byte)];
  return static_cast<double>(units) / 1000.0;
}

}  // namespace quorvanta::core
