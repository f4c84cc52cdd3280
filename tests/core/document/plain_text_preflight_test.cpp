/*
 * Checks how plain text is cut into paragraphs and line breaks, and when it is refused. Blank
 * lines separate paragraphs, and neighbouring lines share one with a hard break between them. The
 * tests then cover the byte and text budgets, the encoding, the number of lines, and a job that is
 * late or cancelled. Each conversion takes a job context, so tests that alter the clock or the
 * cancel flag use a job of their own.
 */
#include <gtest/gtest.h>

#include "core/document/preflight.h"
#include "document_fixture.h"

namespace quorvanta::core {
namespace {

using namespace document_testing;

const std::filesystem::path kPath = "/tmp/notes.txt";

struct PlainCase {
  const char* name;
  std::string input;
  DocumentBlocks blocks;
};

TEST(PlainTextPreflight, ParagraphsLinesAndBreaks) {
  // A line is blank when it holds only white space, and that includes an em space (E2 80 83). In
  // other lines the spaces stay as they are. A CR goes only together with its LF, so "y\rz"
  // remains one line.
  const std::vector<PlainCase> cases = {
      {"empty", "", {}},
      {"marks, blank lines and white space", "\xEF\xBB\xBF\xEF\xBB\xBF\n  \n\t\r\n\xE2\x80\x83\n", {}},
      {"two lines form one paragraph", "one\ntwo", {paragraph({text("one"), hard_break(), text("two")})}},
      {"blank runs give one boundary", "a\n\n \n\t\nb\n",
       {paragraph({text("a")}), paragraph({text("b")})}},
      {"spaces kept", "  lead and trail  \n", {paragraph({text("  lead and trail  ")})}},
      {"CR LF removed, lone CR kept", "x\r\ny\rz\r\n",
       {paragraph({text("x"), hard_break(), text("y\rz")})}},
      {"marks removed only at the start", "\xEF\xBB\xBFhi \xEF\xBB\xBF", {paragraph({text("hi \xEF\xBB\xBF")})}},
  };
  TestJob job;
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = preflight_plain_text(c.input, 1 << 20, 1 << 20, kPath, job.context);
    ASSERT_TRUE(blocks.has_value()) << error_text(blocks.error());
    EXPECT_EQ(*blocks, c.blocks);
    // The office variant must give the same blocks, so a change to one that misses the other fails
    // here.
    const auto office = preflight_plain_text_for_office(c.input, 1 << 20, 1 << 20, kPath, job.context);
    ASSERT_TRUE(office.has_value());
    EXPECT_EQ(*office, *blocks);
  }
}

TEST(PlainTextPreflight, LimitsAndEncoding) {
  TestJob job;
  // Answers no value when the text is accepted, so EXPECT_FALSE on it means success.
  const auto failure = [&](std::string_view input, std::uint64_t bytes, std::uint64_t units) {
    const auto result = preflight_plain_text(input, bytes, units, kPath, job.context);
    return result ? std::optional<Error>() : std::optional<Error>(result.error());
  };
  // One message serves both budgets, so the cases below set the other budget high enough to tell
  // which one was hit.
  const Error too_large = error_new(ErrorKind::LimitsExceeded, "convert document", kPath,
                                    "plain text allocation limit exceeded");
  EXPECT_FALSE(failure("abcd", 4, 4));
  EXPECT_EQ(failure("abcde", 4, 100), too_large);
  // The marks count toward the byte limit but not toward the text.
  EXPECT_EQ(failure("\xEF\xBB\xBF" "ab", 4, 100), too_large);
  // 3 bytes of mark and 2 letters fill the byte limit of 5, while only the 2 letters count as text
  // units.
  EXPECT_FALSE(failure("\xEF\xBB\xBF" "ab", 5, 2));
  // A character outside the basic plane takes two units.
  EXPECT_FALSE(failure("\xF0\x9F\x98\x80\xC3\xA9", 6, 3));
  // The emoji takes 4 bytes and 2 units and the accented letter 2 bytes and 1 unit: 6 bytes fit,
  // but 3 units exceed 2.
  EXPECT_EQ(failure("\xF0\x9F\x98\x80\xC3\xA9", 6, 2), too_large);
  // The encoding is checked before the size.
  EXPECT_EQ(failure("ab\xFF" "cdef", 2, 100),
            error_new(ErrorKind::DecodeFailed, "convert document", kPath,
                      "plain text requires UTF-8: invalid utf-8 sequence of 1 bytes from index 2"));
}

TEST(PlainTextPreflight, LineCountLimit) {
  TestJob job;
  std::string lines;
  // About a third of the lines are blank. The whole text is roughly 55,000 bytes, far below both
  // budgets of 1,048,576, so only the line count can refuse it.
  for (int i = 0; i < 32'768; ++i) lines += (i % 3 == 0) ? "\n" : "x\n";
  auto taken = preflight_plain_text(lines, 1 << 20, 1 << 20, kPath, job.context);
  ASSERT_TRUE(taken.has_value());
  lines += "x";
  taken = preflight_plain_text(lines, 1 << 20, 1 << 20, kPath, job.context);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), error_new(ErrorKind::LimitsExceeded, "convert document", kPath,
                                     "plain text node count limit exceeded"));
}

TEST(PlainTextPreflight, DeadlineAndCancellationStopTheRun) {
  TestJob job;
  // An hour is enough to pass the job's deadline.
  job.now += std::chrono::hours(1);
  auto result = preflight_plain_text("a\nb", 100, 100, kPath, job.context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), check_job_deadline(job.context).error());
  // Nothing to walk, nothing checked.
  EXPECT_TRUE(preflight_plain_text("", 100, 100, kPath, job.context).has_value());
  // A second job is needed because the first one's clock is already past its deadline, which would
  // hide the cancellation.
  TestJob cancelled;
  request_cancel(cancelled.context.cancel);
  result = preflight_plain_text("a", 100, 100, kPath, cancelled.context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvanta::core
