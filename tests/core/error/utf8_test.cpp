#include "core/error/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(Utf8, ScanStopsAtAFaultAtEveryPlaceOfALongRun) {
  // ASCII is passed over eight bytes at a time: a fault is found at every
  // offset within and across those words, and valid characters anywhere pass.
  struct Case {
    std::string_view inserted;
    bool valid;
    bool truncated;  // only when it ends the text
  };
  const Case cases[] = {{"\xFF", false, false}, {"\xC0\xAF", false, false}, {"\xED\xA0\x80", false, false},
                        {"\xE2\x82", false, true}, {"\u00E9", true, false},  {"\U0001F600", true, false}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 20; ++at) {
      for (const bool at_end : {false, true}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.inserted)) << " at " << at
                                        << (at_end ? " ending the text" : ""));
        const std::string text = std::string(at, 'a') + std::string(c.inserted) + (at_end ? "" : "bbbbbbbbbbbb");
        const Utf8Scan scan = utf8_scan(text);
        EXPECT_EQ(is_valid_utf8(text), c.valid);
        EXPECT_EQ(scan.valid_up_to, c.valid ? text.size() : at);
        EXPECT_EQ(scan.truncated_at_end, c.truncated && at_end);
      }
    }
  }
}

TEST(Utf8, ScanAgreesWithTheSequenceStepsForEveryLeadAndEdgeByte) {
  // The scan takes whole two- and three-byte characters in a shortcut: for
  // every lead byte followed by edge values of the next two bytes, cut short
  // or not, it finds what stepping through the sequences finds.
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const auto stepped = [](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const Utf8Step step = utf8_step(text, i);
      if (!step.valid) return Utf8Scan{i, step.incomplete, step.incomplete};
      i += step.length;
    }
    return Utf8Scan{i, true, false};
  };
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (const unsigned char second : edges) {
      for (const unsigned char third : edges) {
        const std::string whole = {'a', static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                   static_cast<char>(0x80), 'z'};
        for (std::size_t length = 2; length <= whole.size(); ++length) {
          const std::string_view text(whole.data(), length);
          SCOPED_TRACE(testing::PrintToString(std::string(text)));
          const Utf8Scan scan = utf8_scan(text), expected = stepped(text);
          EXPECT_EQ(scan.valid_up_to, expected.valid_up_to);
          EXPECT_EQ(scan.valid, expected.valid);
          EXPECT_EQ(scan.truncated_at_end, expected.truncated_at_end);
        }
      }
    }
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

TEST(Utf8, StepsThroughUtf16InBothByteOrders) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    bool big_endian;
    Utf16Step step;
  };
  const Case cases[] = {
      {"h\0"sv, false, {2, U'h', true}},
      {"\0h"sv, true, {2, U'h', true}},
      {"\xAC\x20"sv, false, {2, U'\u20ac', true}},
      {"\xFF\xFF"sv, true, {2, U'\uffff', true}},
      {"\x3D\xD8\x00\xDE"sv, false, {4, U'\U0001F600', true}},
      {"\xDB\xFF\xDF\xFF"sv, true, {4, U'\U0010FFFF', true}},
      {"\x3D\xD8"sv, false, {2, 0xD83D, false}},            // high surrogate at the end
      {"\x3D\xD8h\0"sv, false, {2, 0xD83D, false}},        // high surrogate, then a letter
      {"\x3D\xD8\x3D\xD8"sv, false, {2, 0xD83D, false}},  // two high surrogates
      {"\x00\xDEh\0"sv, false, {2, 0xDE00, false}},        // low surrogate first
  };
  for (const Case& c : cases) {
    const Utf16Step step = utf16_step(c.bytes, 0, c.big_endian);
    EXPECT_EQ(step.length, c.step.length);
    EXPECT_EQ(step.valid, c.step.valid);
    EXPECT_EQ(static_cast<std::uint32_t>(step.code_point), static_cast<std::uint32_t>(c.step.code_point));
  }
}

}  // namespace
}  // namespace quorvanta::core
