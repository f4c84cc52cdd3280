/*
 * Tests small text lookups: whether a text starts or ends with a dot or space, whether a list
 * holds a text, and whether a list holds a byte sequence. Each test feeds fixed inputs and
 * compares the plain true or false answer.
 */
#include "core/catalog/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

struct EdgeCase {
  std::string text;
  bool starts;
  bool ends;
};

TEST(TextRoutines, DotOrSpaceAtEitherEnd) {
  // In a text of one byte the first and the last byte are the same, so "." gives true twice. Tabs
  // and the UTF-8 no-break space do not count as a space.
  const std::vector<EdgeCase> cases = {
      {"", false, false},       {".", true, true},          {" ", true, true},
      {".hidden", true, false}, {"name.", false, true},     {" name ", true, true},
      {"name", false, false},   {"\tname\t", false, false}, {"\xc2\xa0x", false, false},
      {"a.b", false, false},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(starts_with_dot_or_space(c.text), c.starts) << '"' << c.text << '"';
    EXPECT_EQ(ends_with_dot_or_space(c.text), c.ends) << '"' << c.text << '"';
  }
}

TEST(TextRoutines, ListContainsComparesWholeTextsByteForByte) {
  const std::vector<std::string> list = {"png", "jpg", "tar.gz"};
  EXPECT_TRUE(text_list_contains(list, "jpg"));
  EXPECT_TRUE(text_list_contains(list, "tar.gz"));
  EXPECT_FALSE(text_list_contains(list, "JPG"));
  EXPECT_FALSE(text_list_contains(list, "tar"));
  EXPECT_FALSE(text_list_contains(list, ""));
  EXPECT_FALSE(text_list_contains(std::vector<std::string>{}, "png"));
  // The empty text is found here because it is itself an entry; the list above has no such entry.
  const std::string_view views[] = {"a", ""};
  EXPECT_TRUE(text_list_contains(views, ""));
}

TEST(TextRoutines, ListContainsBytesNeedsSameLengthAndBytes) {
  using Bytes = std::vector<unsigned char>;
  const std::vector<Bytes> list = {{0x00, 0x01}, {0xff}, {}};
  EXPECT_TRUE(list_contains_bytes(list, Bytes{0x00, 0x01}));
  EXPECT_TRUE(list_contains_bytes(list, Bytes{}));
  EXPECT_FALSE(list_contains_bytes(list, Bytes{0x00}));
  EXPECT_FALSE(list_contains_bytes(list, Bytes{0x00, 0x01, 0x02}));
  EXPECT_FALSE(list_contains_bytes(std::vector<Bytes>{}, Bytes{}));
}

}  // namespace
}  // namespace quorvanta::core
