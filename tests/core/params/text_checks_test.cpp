/*
 * Tests the text helpers beneath parameter validation: strict UTF-8 decoding, trimming of Unicode
 * white space, and the wording of JSON errors. The last test feeds a real writer failure into
 * json_param_error, to show that an error without a position is worded differently from one with a
 * position.
 */
#include "core/params/text_checks.h"

#include <gtest/gtest.h>

#include "core/params/metadata_json.h"
#include "core/params/param_error.h"

namespace quorvanta::core {
namespace {

// No scalars means that the bytes were refused as a whole; an empty string is a successful decode
// of no bytes, so the two must not be confused.
struct Utf8Case {
  std::string bytes;
  std::optional<std::u32string> scalars;
};

class Utf8Scalars : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Scalars, DecodesStrictly) {
  EXPECT_EQ(utf8_scalars(GetParam().bytes), GetParam().scalars);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Scalars,
    ::testing::Values(Utf8Case{"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"aé€😀"}, Utf8Case{"", U""},
                      Utf8Case{"\xC0\xAF", std::nullopt},          // overlong "/"
                      Utf8Case{"\xE0\x80\xAF", std::nullopt},      // overlong "/"
                      Utf8Case{"\xED\xA0\x80", std::nullopt},      // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
                      Utf8Case{"\xE2\x82", std::nullopt},          // truncated
                      Utf8Case{"\x80", std::nullopt}));

TEST(TextChecks, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\u00A0#FFAA00\u3000\n"), "#FFAA00");
  EXPECT_EQ(trim_white_space("\u200B#FFAA00"), "\u200B#FFAA00");  // zero width space is not white
  EXPECT_EQ(trim_white_space("  "), "");
}

TEST(JsonParamError, WriterFailuresCarryNoPosition) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so the writer has to fail.
  const auto written = write_metadata_set_json({{"title", "\xFF"}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().position.line, 0u);
  const Error error = json_param_error("set", written.error());
  EXPECT_EQ(error.operation, "validate parameters");
  EXPECT_EQ(error.detail.rfind("set: ", 0), 0u);
  EXPECT_NE(error.detail.find("invalid UTF-8"), std::string::npos) << error.detail;
  EXPECT_EQ(error.detail.find(" at line "), std::string::npos);

  EXPECT_EQ(json_param_error("remove", JsonReadError{"bad", {3, 7}}).detail,
            "remove: bad at line 3 column 7");
}

}  // namespace
}  // namespace quorvanta::core
