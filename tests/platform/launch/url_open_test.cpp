/*
 * Checks the two steps of opening a web page: validating the URL text, then handing it to
 * xdg-open. Both report through an optional OpenUrlError, whose kind separates a refused URL from
 * a failed launch. The launch tests use a recording script as the opener and restrict PATH, so no
 * real browser starts.
 */
#include "platform/launch/url_open.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/launch/launch_fixture.h"

namespace quorvanta::platform {
namespace {

constexpr std::string_view kNeedsHttps = "an https:// URL is required";
constexpr std::string_view kNeedsHost =
    "a host and a URL without whitespace or controls are required";

struct UrlCase {
  std::string url;
  std::optional<std::string_view> refusal;
};

TEST(ValidateHttpsUrl, AppliesTheRulesInOrder) {
  const std::string at_limit = "https://example.com/" + std::string(2048 - 20, 'a');
  // The first broken rule decides the message: length, then scheme, then host and characters. So
  // 2049 spaces are reported as too long, not as lacking https. The scheme must be lowercase. User
  // information or a query does not count as a host. Letters outside ASCII pass, while Unicode
  // spaces, controls, backslashes and invalid UTF-8 do not.
  const UrlCase cases[] = {
      {at_limit, std::nullopt},
      {at_limit + "a", "URL exceeds 2048 bytes"},
      {std::string(2049, ' '), "URL exceeds 2048 bytes"},  // length before anything else
      {"HTTPS://example.com", kNeedsHttps},
      {"http://example.com", kNeedsHttps},
      {"https:/", kNeedsHttps},
      {"", kNeedsHttps},
      {"https://", kNeedsHost},
      {"https:///path", kNeedsHost},
      {"https://?q", kNeedsHost},
      {"https://user@/path", kNeedsHost},
      {"https://@example.com/", std::nullopt},
      {"https://example.com:8443/x", std::nullopt},
      {"https://example.com/a b", kNeedsHost},
      {"https://example.com/a\tb", kNeedsHost},
      {"https://example.com/a\u00A0b", kNeedsHost},
      {"https://example.com/a\u2028b", kNeedsHost},
      {"https://example.com/?q=a\\b", kNeedsHost},
      {"https://example.com/\x7f", kNeedsHost},
      {"https://example.com/\xc2\x85", kNeedsHost},  // U+0085
      {"https://example.com/\xff", kNeedsHost},       // not UTF-8
      {"https://exämple.de/straße?q=ü", std::nullopt},
  };
  for (const UrlCase& c : cases) {
    const std::optional<OpenUrlError> refused = validate_https_url(c.url);
    if (!c.refusal) {
      EXPECT_FALSE(refused) << c.url;
      // An accepted URL has no refusal text, so the checks below must not dereference it.
      continue;
    }
    ASSERT_TRUE(refused) << c.url;
    EXPECT_EQ(refused->kind, OpenUrlError::Kind::InvalidUrl);
    // A refused URL is not repeated in the message, unlike in the launch errors.
    EXPECT_EQ(open_url_error_text(*refused), "open web page: " + std::string(*c.refusal));
  }
}

using OpenHttpsUrl = testing::LaunchTest;

TEST_F(OpenHttpsUrl, PassesTheUrlAsOneArgumentWithoutAShell) {
  fake_program("xdg-open");
  // If a shell expanded the URL, touch would create its file in the working directory, so that
  // must be the folder checked at the end.
  std::filesystem::current_path(work());
  const std::string url = "https://example.com/?q=$(touch${IFS}planted);a='b'\"&c=`id`";
  EXPECT_FALSE(open_https_url(url));
  // The URL comes back unchanged in a single bracketed line, so nothing split or expanded it.
  EXPECT_EQ(wait_for_record("xdg-open"),
            std::filesystem::canonical(work()).string() + "\n[" + url + "]\n");
  EXPECT_FALSE(std::filesystem::exists(work() / "planted"));
}

TEST_F(OpenHttpsUrl, ReportsAFailingExitAndAMissingOpener) {
  fake_program("xdg-open", 3);
  const auto failed = open_https_url("https://example.com/");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, OpenUrlError::Kind::Launch);
  EXPECT_EQ(open_url_error_text(*failed),
            "open web page https://example.com/: xdg-open exited with exit status: 3");

  // bin() is the only PATH entry, so the lookup now finds no opener.
  std::filesystem::remove(bin() / "xdg-open");
  const auto missing = open_https_url("https://example.com/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(open_url_error_text(*missing),
            "open web page https://example.com/: No such file or directory (os error 2)");
}

TEST_F(OpenHttpsUrl, NeverRunsAnOpenerFromTheWorkingDirectory) {
  // Empty and relative PATH entries would both find a planted opener here.
  write_recorder(work() / "xdg-open", "xdg-open");
  write_recorder(work() / "bin" / "xdg-open", "xdg-open");
  std::filesystem::current_path(work());
  // An empty entry at the start, middle or end of PATH stands for the working directory by
  // tradition, and "bin" is relative to it. Both places hold a runnable script.
  for (const char* path : {":", "", "bin", ":/nonexistent", "/nonexistent::"}) {
    ::setenv("PATH", path, 1);
    const auto failed = open_https_url("https://example.com/");
    ASSERT_TRUE(failed) << "PATH=" << path;
    // The URL itself is valid, so the refusal has to come from the launch step.
    EXPECT_EQ(failed->kind, OpenUrlError::Kind::Launch);
    EXPECT_FALSE(ran("xdg-open")) << "PATH=" << path;
  }
}

}  // namespace
}  // namespace quorvanta::platform
