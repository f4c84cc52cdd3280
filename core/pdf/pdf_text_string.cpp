#include "core/pdf/pdf_text_string.h"

#include <array>

#include "core/error/utf8.h"

namespace quorvanta::core {

namespace {

// Codes 80..A0, the block where PDFDocEncoding differs from Latin-1 (0 marks
// an undefined code).
constexpr std::array<char32_t, 33> kHighBlock = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

// Codes 18..1F: the spacing accents.
constexpr std::array<char32_t, 8> kAccents = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                              0x02DD, 0x02DB, 0x02DA, 0x02DC};

constexpr std::array<char32_t, 256> build_table() {
  std::array<char32_t, 256> table{};
  table[0x09] = 0x09;
  table[0x0A] = 0x0A;
  table[0x0D] = 0x0D;
  for (std::size_t c = 0x18; c <= 0x1F; ++c) table[c] = kAccents[c - 0x18];
  for (std::size_t c = 0x20; c <= 0x7E; ++c) table[c] = static_cast<char32_t>(c);
  for (std::size_t c = 0x80; c <= 0xA0; ++c) table[c] = kHighBlock[c - 0x80];
  for (std::size_t c = 0xA1; c <= 0xFF; ++c) table[c] = static_cast<char32_t>(c);
  table[0xAD] = 0;
  return table;
}

constexpr std::array<char32_t, 256> kPdfDocEncoding = build_table();

PdfLibraryError decoding_failure(std::string_view what) {
  return PdfLibraryError{PdfLibraryFailure::Other, std::string(what)};
}

}  // namespace

char32_t pdf_doc_encoding_char(std::uint8_t code) { return kPdfDocEncoding[code]; }

int pdf_doc_encoding_code(char32_t c) {
  // The highest code wins where two codes share a character.
  for (int code = 255; code > 0; --code) {
    if (kPdfDocEncoding[static_cast<std::size_t>(code)] == c) return code;
  }
  return -1;
}

PdfResult<std::string> pdf_decode_text_string(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE &&
      static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
    const std::string_view units = bytes.substr(2);
    if (units.size() % 2 != 0) return std::unexpected(decoding_failure("invalid UTF-16BE text string"));
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size();) {
      const Utf16Step step = utf16_step(units, i, true);
      if (!step.valid) return std::unexpected(decoding_failure("invalid UTF-16BE text string"));
      text += utf8_encode(step.code_point);
      i += step.length;
    }
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    const std::string_view rest = bytes.substr(3);
    if (!is_valid_utf8(rest)) return std::unexpected(decoding_failure("invalid UTF-8 text string"));
    return std::string(rest);
  }
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const char32_t decoded = kPdfDocEncoding[static_cast<std::uint8_t>(c)];
    if (decoded != 0) text += utf8_encode(decoded);
  }
  return text;
}

PdfResult<PdfString> pdf_encode_text_string(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(decoding_failure("invalid UTF-8 text"));
  std::string encoded;
  encoded.reserve(text.size());
  bool every_char_has_a_code = true;
  bool ascii = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    const char32_t c = utf8_decode(text, i, length);
    i += length;
    if (c >= 0x80) ascii = false;
    const int code = pdf_doc_encoding_code(c);
    if (code < 0) {
      every_char_has_a_code = false;
      continue;
    }
    encoded.push_back(static_cast<char>(code));
  }
  if (every_char_has_a_code) {
    auto back = pdf_decode_text_string(encoded);
    if (back && *back == text) return PdfString{std::move(encoded), text.find('/') != std::string_view::npos};
  }
  if (ascii) return PdfString{std::string(text), false};
  std::string utf16 = "\xFE\xFF";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    char32_t c = utf8_decode(text, i, length);
    i += length;
    auto put = [&utf16](char32_t unit) {
      utf16.push_back(static_cast<char>((unit >> 8) & 0xFF));
      utf16.push_back(static_cast<char>(unit & 0xFF));
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return PdfString{std::move(utf16), true};
}

std::size_t utf8_scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace quorvanta::core
