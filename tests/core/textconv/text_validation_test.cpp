/*
 * Exercises the checks that finished output must pass. The page tests hand HTML strings straight
 * to validate_standalone_html. The staged tests write bytes to a real file and give its open
 * descriptor to validate_text_output, with an expectation holding the intended bytes, a budget,
 * the extension and, for subtitles, the cue timings. The bytes are compared with the file, and the
 * cases then show HTML, Markdown and subtitle rules at work by extension. The last test covers how
 * errors from parsing the output again are translated.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/textconv/html_output.h"
#include "core/textconv/subtitle.h"
#include "core/textconv/text_validation.h"
#include "tests/support/temp_dir.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using testing::page;
using testing::test_budget;

const std::filesystem::path kPath = "/out/.quorvanta-abc123";

// Each refused page gives this same error whichever rule it broke, so the page table needs only a
// flag.
Error unsafe() { return error_new(ErrorKind::ValidationFailed, "convert text", kPath, std::string(kUnsafeHtmlOutput)); }

TEST(StandaloneHtml, AcceptsOnlyThePageRules) {
  struct Case {
    std::string name;
    std::string page;
    bool accepted;
  };
  std::string other_title = page("");
  // Both titles are 14 characters long, so only the wording differs from an accepted page. If the
  // page head lost this phrase, find would return npos and replace would throw.
  other_title.replace(other_title.find("Converted text"), 14, "Other title!!!");
  // Near neighbours mark the edge of each rule: a br passes with or without the slash but not as a
  // closing tag, a p passes but not in upper case or with a class, and a greater-than sign inside
  // a quoted title does not end the tag. The frame around the body counts too, down to the final
  // line feed.
  const Case cases[] = {
      {"skeleton", page(""), true},
      {"paragraph", page("<p>a &amp; b</p>\n"), true},
      {"break with slash", page("<p>a<br />b</p>"), true},
      {"break without slash", page("<p>a<br>b</p>"), true},
      {"relative link", page("<p><a href=\"docs/a.html\">x</a></p>"), true},
      {"quoted >", page("<p><a href=\"/x\" title='a > b'>x</a></p>"), true},
      {"list with start", page("<ol start=\"3\"><li>x</li></ol>"), true},
      {"code class", page("<pre><code class=\"language-c\">x</code></pre>"), true},
      {"another title", other_title, false},
      {"no final line feed", page("").substr(0, page("").size() - 1), false},
      {"script in text", page("<p>see &lt;x&gt; <ScRiPt</p>"), false},
      {"script upper case", page("<SCRIPT>x</SCRIPT>"), false},
      {"paragraph class", page("<p class=\"x\">a</p>"), false},
      {"image", page("<img src=\"x\">"), false},
      {"upper-case name", page("<P>a</P>"), false},
      {"unclosed paragraph", page("<p>a"), false},
      {"crossed tags", page("<p><em>a</p></em>"), false},
      {"comment", page("<!-- x -->"), false},
      {"closing break", page("<p>a</br></p>"), false},
      {"javascript href", page("<p><a href=\"javascript:alert(1)\">x</a></p>"), false},
      {"unquoted href", page("<p><a href=/x>x</a></p>"), false},
      {"attribute without value", page("<ol start>x</ol>"), false},
      {"unterminated tag", page("<p title='x>"), false},
  };
  for (const Case& c : cases) {
    const auto checked = validate_standalone_html(c.page, kPath, test_budget());
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    // The error may be read only after a refusal, so a page accepted by mistake is reported by the
    // line above and skipped here.
    if (!c.accepted && !checked) {
      EXPECT_EQ(checked.error(), unsafe()) << c.name;
    }
  }
}

TEST(StandaloneHtml, CountsOpenedTagsAndDepth) {
  // The skeleton opens five tags (html, head, meta, title, body) and reaches
  // depth 3. An allocation limit this small charges nothing above the entry
  // limit.
  TextBudget budget = test_budget();
  // 1024 / 128 is 8 bytes, less than the 16 charged for one element, so the entry limit set next
  // is the one that decides.
  budget.intake_limits.max_decode_alloc_bytes = 1024;
  budget.engine_limits.max_output_entries = 5;
  budget.engine_limits.max_output_depth = 3;
  EXPECT_TRUE(validate_standalone_html(page(""), kPath, budget));
  const auto limited = error_new(ErrorKind::LimitsExceeded, "convert text", kPath, "text entry/depth limit exceeded");
  EXPECT_EQ(validate_standalone_html(page("<br>"), kPath, budget).error(), limited);
  budget.engine_limits.max_output_entries = 6;
  EXPECT_TRUE(validate_standalone_html(page("<br>"), kPath, budget));
  // With room for 100 entries only depth can fail: html, body and p reach 3, and the em inside
  // them makes 4.
  budget.engine_limits.max_output_entries = 100;
  EXPECT_TRUE(validate_standalone_html(page("<p>x</p>"), kPath, budget));
  const auto deep = validate_standalone_html(page("<p><em>x</em></p>"), kPath, budget);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), limited);
}

// Holds one descriptor at a time. stage overwrites fd_ without closing the previous one, so a test
// that stages repeatedly must close each descriptor and set fd_ back to -1 itself.
class StagedText : public ::testing::Test {
 protected:
  // The staged file holding `bytes`, open for reading and writing.
  int stage(std::string_view bytes) {
    const auto path = dir_.write("staged", bytes);
    fd_ = ::open(path.c_str(), O_RDWR);
    EXPECT_GE(fd_, 0);
    ::lseek(fd_, 0, SEEK_END);  // validation rewinds on its own
    return fd_;
  }
  // This body runs before the members are destroyed, so the descriptor is closed before dir_ goes.
  // A value of -1 means there is nothing to close.
  ~StagedText() override {
    if (fd_ >= 0) ::close(fd_);
  }

  testing::TempDir dir_;
  int fd_ = -1;
};

// Leaves the cue timings unset; subtitle tests fill them in afterwards.
TextOutputExpectation expect(std::string bytes, std::string extension) {
  return TextOutputExpectation{std::move(bytes), std::nullopt, test_budget(), std::move(extension)};
}

TEST_F(StagedText, PassesWhatTheConversionWrote) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n";
  TextOutputExpectation subtitles = expect(srt, "srt");
  // Timings are start and end in milliseconds, so 00:00:01,000 is 1000.
  subtitles.cue_timings = CueTimings{{1000, 2000}};
  EXPECT_TRUE(validate_text_output(stage(srt), kPath, subtitles));
}

TEST_F(StagedText, RefusesEachKindOfDamage) {
  const auto failed = [](std::string_view detail) {
    return error_new(ErrorKind::ValidationFailed, "convert text", kPath, std::string(detail));
  };
  const std::string two_cues = "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n";
  struct Case {
    std::string name;
    std::string on_disk;
    TextOutputExpectation expected;
    std::optional<Error> error;
  };
  TextOutputExpectation one_cue_fewer = expect(two_cues, "srt");
  // The file holds two cues and three are expected; the next expectation differs by a single
  // millisecond in the last end time.
  one_cue_fewer.cue_timings = CueTimings{{1000, 2000}, {3000, 4000}, {5000, 6000}};
  TextOutputExpectation moved_cue = expect(two_cues, "srt");
  moved_cue.cue_timings = CueTimings{{1000, 2000}, {3000, 4001}};
  TextOutputExpectation bad_vtt = expect("WEBVTT\n\nnot a cue\n", "vtt");
  bad_vtt.cue_timings = CueTimings{};
  // Where both byte strings are equal the comparison passes and a later check decides the result.
  // The later-piece case differs only in its last byte, after 600,000 equal ones.
  const Case cases[] = {
      {"one byte changed", "hello worle", expect("hello world", "txt"),
       failed("text output changed after encoding")},
      {"shorter", "hello", expect("hello world", "txt"), failed("text output changed after encoding")},
      {"longer", "hello world!", expect("hello world", "txt"), failed("text output changed after encoding")},
      // The file is compared piece by piece: a change far past the first.
      {"changed in a later piece", std::string(600'000, 'a') + "b", expect(std::string(600'001, 'a'), "txt"),
       failed("text output changed after encoding")},
      {"same over several pieces", std::string(600'001, 'a'), expect(std::string(600'001, 'a'), "txt"),
       std::nullopt},
      {"not UTF-8", "caf\xE9", expect("caf\xE9", "txt"), failed("output is not UTF-8")},
      {"thematic break", "a\n\n---\n", expect("a\n\n---\n", "md"),
       failed("literal Markdown output contains formatting")},
      {"heading", "# a\n", expect("# a\n", "md"), failed("literal Markdown output contains formatting")},
      {"hard line breaks", "a  \nb\\\nc\n", expect("a  \nb\\\nc\n", "md"), std::nullopt},
      {"one cue fewer", two_cues, one_cue_fewer, failed("subtitle cue count or timing changed")},
      {"moved cue", two_cues, moved_cue, failed("subtitle cue count or timing changed")},
      {"reparse failure", "WEBVTT\n\nnot a cue\n", bad_vtt, failed("invalid subtitle header, cue or timestamp at line 3")},
      {"unsafe page", page("<p>a"), expect(page("<p>a"), "html"), unsafe()},
      {"page", page("<p>a</p>\n"), expect(page("<p>a</p>\n"), "html"), std::nullopt},
  };
  for (const Case& c : cases) {
    const int fd = stage(c.on_disk);
    const auto checked = validate_text_output(fd, kPath, c.expected);
    ::close(fd);
    // Without this the destructor would close the same number again, which by then might belong to
    // another file.
    fd_ = -1;
    if (c.error) {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error(), *c.error) << c.name;
    } else {
      // The message is evaluated only when the expectation fails, so error() is not touched on a
      // success.
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().detail;
    }
  }
}

TEST_F(StagedText, ReadBackIsBoundByTheOutputCap) {
  TextOutputExpectation expected = expect("0123456789", "txt");
  // The file equals the expected bytes, yet 10 bytes exceed a cap of 9, so the limit is reported.
  expected.budget.engine_limits.max_output_bytes = 9;
  const auto checked = validate_text_output(stage("0123456789"), kPath, expected);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, ErrorKind::LimitsExceeded);
}

TEST(ReparseFailure, OnlyDecodeFailuresBecomeValidationFailures) {
  const Error decode = error_new(ErrorKind::DecodeFailed, "convert text", "/in/a.srt", "bad");
  // The kind changes and the input path gives way to the output path, while the detail is kept. A
  // limit error passes through untouched, old path included.
  EXPECT_EQ(map_reparse_failure(decode, kPath), error_new(ErrorKind::ValidationFailed, "convert text", kPath, "bad"));
  const Error limit = error_new(ErrorKind::LimitsExceeded, "convert text", "/in/a.srt", "text entry/depth limit exceeded");
  EXPECT_EQ(map_reparse_failure(limit, kPath), limit);
}

}  // namespace
}  // namespace quorvanta::core
