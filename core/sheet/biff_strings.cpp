/*
 * Appends workbook text to the caller's string as UTF-8, one code point at a time, so a string
 * split over several pieces can be built by repeated calls. BIFF8 text comes in narrow or wide and
 * BIFF5 text as bytes with a code page; neither function keeps state between calls.
 */
#include "core/sheet/biff_strings.h"

#include "core/error/utf8.h"

namespace quorvanta::core::sheet {

void append_biff_characters(std::string_view bytes, bool wide, std::string& out) {
  char encoded[4];
  if (!wide) {
    for (const char c : bytes) {
      out.append(encoded, utf8_encode(static_cast<unsigned char>(c), encoded));
    }
    return;
  }
  std::size_t i = 0;
  // Needs two bytes for a unit, so an odd byte left at the end is dropped.
  while (i + 1 < bytes.size()) {
    const Utf16Step step = utf16_step(bytes, i, false);
    out.append(encoded, utf8_encode(step.valid ? step.code_point : U'\uFFFD', encoded));
    i += step.length;
  }
}

void append_biff5_characters(std::string_view bytes, std::uint16_t code_page, std::string& out) {
  // Windows-1252 from 0x80 to 0x9F; its five unused codes stay as they are.
  static constexpr char32_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  char encoded[4];
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Byte 0x80 becomes 0x20AC, the euro sign, under code page 1252 and stays 0x80 under another.
    const char32_t code = code_page == 1252 && byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
    out.append(encoded, utf8_encode(code, encoded));
  }
}

}  // namespace quorvanta::core::sheet
