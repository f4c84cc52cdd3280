/*
 * Feeds parse_uri_list a table of lists and checks that it yields either the decoded paths or
 * nothing at all. A single bad line, byte or escape rejects the whole list, so callers never get
 * part of one. The later tests pin the limits on path count and byte size from both sides, and
 * check that file_list_offers adds path text only for lists that name local files.
 */
#include "platform/x11/uri_list.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvanta::platform {
namespace {

struct UriCase {
  const char* name;
  std::string input;
  // nullopt means the list must be refused as a whole; it is not the same as an empty vector, and
  // the test returns before comparing paths.
  std::optional<std::vector<std::string>> paths;
};

class UriListTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriListTest, ParsesLocalFilesOnly) {
  const auto& c = GetParam();
  auto parsed = parse_uri_list(c.input);
  if (!c.paths) {
    EXPECT_FALSE(parsed.has_value());
    return;
  }
  ASSERT_TRUE(parsed.has_value());
  std::vector<std::string> got;
  // native() hands back the raw bytes, so the \xFF case is compared without any conversion to or
  // from UTF-8.
  for (const auto& p : *parsed) got.push_back(p.native());
  EXPECT_EQ(got, *c.paths);
}

using Paths = std::vector<std::string>;
using namespace std::string_literals;

// Inputs with a raw zero byte need the s suffix: built from a plain literal, the std::string would
// end at the first zero and the case would test a shorter list.
INSTANTIATE_TEST_SUITE_P(
    Cases, UriListTest,
    ::testing::Values(
        UriCase{"escaped_space", "file:///home/a%20b/c.txt\r\n", Paths{"/home/a b/c.txt"}},
        UriCase{"localhost", "file://localhost/tmp/x", Paths{"/tmp/x"}},
        UriCase{"comment_and_blank", "# from a file manager\n\nfile:///tmp/a\nfile:///tmp/b\n",
                Paths{"/tmp/a", "/tmp/b"}},
        UriCase{"either_hex_case", "file:///tmp/%c3%A9", Paths{"/tmp/\xC3\xA9"}},
        UriCase{"non_utf8_decoded_bytes", "file:///tmp/%FF", Paths{"/tmp/\xFF"}},
        UriCase{"other_host", "file:///tmp/a\nfile://server/share/x\n", std::nullopt},
        UriCase{"truncated_escape", "file:///tmp/a%2", std::nullopt},
        UriCase{"bad_escape", "file:///tmp/a%zz", std::nullopt},
        UriCase{"query", "file:///tmp/q?x", std::nullopt},
        UriCase{"fragment", "file:///tmp/q#x", std::nullopt},
        UriCase{"zero_byte", "file:///tmp/a%00b", std::nullopt},
        UriCase{"raw_zero_byte", "file:///tmp/a\0b\n"s, std::nullopt},
        UriCase{"raw_zero_byte_in_second_line", "file:///tmp/a\nfile:///tmp/\0\n"s,
                std::nullopt},
        UriCase{"string_terminator", "file:///tmp/a\r\n\0"s, Paths{"/tmp/a"}},
        UriCase{"two_terminators", "file:///tmp/a\0\0"s, std::nullopt},
        UriCase{"raw_tab", "file:///tmp/a\tb", std::nullopt},
        UriCase{"raw_escape_byte", "file:///tmp/\x1B[0m", std::nullopt},
        UriCase{"raw_delete", "file:///tmp/a\x7F", std::nullopt},
        UriCase{"lone_carriage_return_inside", "file:///tmp/a\rb\r\n", std::nullopt},
        UriCase{"escaped_control_bytes_kept", "file:///tmp/a%0Ab%09c", Paths{"/tmp/a\nb\tc"}},
        UriCase{"bare_scheme", "file://", std::nullopt},
        UriCase{"other_scheme", "http://example.com/x", std::nullopt},
        UriCase{"relative_after_localhost", "file://localhostx/tmp", std::nullopt},
        UriCase{"raw_invalid_utf8", std::string("file:///tmp/\xFF"), std::nullopt},
        UriCase{"only_comments", "# nothing\n\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// 4096 paths pass and the 4097th makes the whole list fail; nothing is cut down to the limit.
TEST(UriListLimits, PathCountAndSize) {
  std::string list;
  for (int i = 0; i < 4096; ++i) list += "file:///f\n";
  auto at_limit = parse_uri_list(list);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->size(), 4096u);
  EXPECT_FALSE(parse_uri_list(list + "file:///g\n").has_value());

  std::string big = "file:///" + std::string(kUriListByteLimit - 8, 'a');
  EXPECT_TRUE(parse_uri_list(big).has_value());
  EXPECT_FALSE(parse_uri_list(big + "a").has_value());
}

// A file list is offered as URIs, as files to copy, and as the paths' text.
TEST(FileListOffers, EveryFormNamesTheSameFiles) {
  using Offers = std::vector<std::pair<std::string, std::string>>;
  const std::string uris = "file:///tmp/a%20b.png\nfile:///tmp/c.jpg";
  const std::string text = "/tmp/a b.png\n/tmp/c.jpg";
  const Offers both{{"text/uri-list", uris},
                    {"x-special/gnome-copied-files", "copy\n" + uris},
                    {"UTF8_STRING", text},
                    {"text/plain;charset=utf-8", text},
                    {"text/plain", text}};
  EXPECT_EQ(file_list_offers(uris), both);
  // A trailing line break is dropped before the offers are built; otherwise "copy\n" + uris would
  // end in an extra line.
  EXPECT_EQ(file_list_offers(uris + "\r\n"), both);
  // Not a list of local files: no text that would name something else.
  EXPECT_EQ(file_list_offers("http://x/y"),
            (Offers{{"text/uri-list", "http://x/y"}, {"x-special/gnome-copied-files", "copy\nhttp://x/y"}}));
}

}  // namespace
}  // namespace quorvanta::platform
