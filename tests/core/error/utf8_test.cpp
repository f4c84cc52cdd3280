#include "core/error/utf8.h"

#include <gtest/gtest.h>

namespace quorvanta::core {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\u3000\u00A0id\u2003", "id"},
      {" \u3000 ", ""},
      {"", ""},
      {"x\xFF ", "x\xFF"},  // an invalid byte is kept, and stops the trim
      {"\xE3\x80", "\xE3\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
  }
}

TEST(Utf8, EncodesEachSequenceLengthAndDecodesBack) {
  for (char32_t c : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600', U'\u07FF', U'\uFFFF', U'\U0010FFFF'}) {
    const std::string bytes = utf8_encode(c);
    ASSERT_EQ(utf8_sequence_length(bytes, 0), bytes.size()) << static_cast<std::uint32_t>(c);
    EXPECT_EQ(utf8_decode(bytes, 0, bytes.size()), c);
  }
  EXPECT_EQ(utf8_encode(U'\u20ac'), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace quorvanta::core
