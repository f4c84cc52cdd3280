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

}  // namespace
}  // namespace quorvanta::core
