// PDF text strings: the three encodings read, PDFDocEncoding's undefined
// codes, and the form text is written in.
#include "core/pdf/pdf_text_string.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

using namespace std::string_literals;

TEST(PdfTextString, DecodesTheThreeEncodings) {
  // The s suffix keeps zero bytes inside a literal, which would otherwise end the string there.
  // Literals such as "a\x7F" "b" are split because a following b would be read as part of the hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"Plain", "Plain"},
      {"Caf\xE9 \xA0 \x84 \x18", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94 \xCB\x98"},  // Latin-1, euro, dash, breve
      {"a\x7F" "b\xAD" "c\x9F" "d\x01", "abcd"},                                     // undefined codes: nothing
      {"\xFE\xFF\x62\xA5\xD8\x3D\xDE\x00"s, "\xE6\x8A\xA5\xF0\x9F\x98\x80"},           // UTF-16BE with a pair
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                         // UTF-8 after its mark
      {"\xFE", "\xC3\xBE"},                                                           // too short for a mark
  };
  for (const auto& [bytes, text] : cases) {
    auto decoded = pdf_decode_text_string(bytes);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, text);
  }
  // In turn: half a UTF-16 unit, a high surrogate with nothing after it, a low surrogate without a
  // high one, and a UTF-8 sequence cut short.
  for (const std::string& bad : std::vector<std::string>{"\xFE\xFF\x00"s, "\xFE\xFF\xD8\x3D", "\xFE\xFF\xDE\x00\x00\x41"s, "\xEF\xBB\xBF\xC3"}) {
    EXPECT_FALSE(pdf_decode_text_string(bad)) << bad.size();
  }
}

TEST(PdfTextString, EveryDefinedCodeMapsBack) {
  for (int code = 1; code < 256; ++code) {
    const char32_t c = pdf_doc_encoding_char(static_cast<std::uint8_t>(code));
    // A result of 0 marks an undefined code, which has no character to map back.
    if (c == 0) continue;
    EXPECT_EQ(pdf_doc_encoding_code(c), code) << code;
  }
  // Byte AD is undefined in this encoding, so the soft hyphen has no code although its scalar is
  // below 256.
  EXPECT_EQ(pdf_doc_encoding_code(U'\u00AD'), -1);
  EXPECT_EQ(pdf_doc_encoding_code(U'\u4E00'), -1);
}

TEST(PdfTextString, EncodesInTheFormThatReadsBackTheSame) {
  struct Case {
    std::string text;
    std::string bytes;
    bool hex;
  };
  // One byte per character is used where the encoding has them all. The text U+00FE U+00FF would
  // then become FE FF, which reads as the UTF-16 mark, so it is written as UTF-16 instead. The
  // slash shows that hex can be set for single-byte text too.
  const Case cases[] = {
      {"Report", "Report", false},
      {"a/b", "a/b", true},
      {"\xE2\x80\x94", "\x84", false},
      {"\xC3\xBE\xC3\xBF", "\xFE\xFF\x00\xFE\x00\xFF"s, true},
      {"\xE4\xB8\x80", "\xFE\xFF\x4E\x00"s, true},
      {"\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00"s, true},
  };
  for (const Case& c : cases) {
    auto encoded = pdf_encode_text_string(c.text);
    ASSERT_TRUE(encoded) << c.text;
    EXPECT_EQ(encoded->bytes, c.bytes) << c.text;
    EXPECT_EQ(encoded->hex, c.hex) << c.text;
    EXPECT_EQ(pdf_decode_text_string(encoded->bytes).value(), c.text);
  }
  // Input that is not complete UTF-8 is refused.
  EXPECT_FALSE(pdf_encode_text_string("\xC3"));
}

}  // namespace
}  // namespace quorvanta::core
