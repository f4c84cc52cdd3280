/*
 * Pins how raw bytes become UTF-8 text with plain line feeds, and the budget checks that bound the
 * work. Table tests give byte strings to decode_text_input and compare the text or the error;
 * others read real descriptors through read_text_file or step a hand-driven clock towards the
 * deadline. The tests share only the path constant, and those that need a budget build their own.
 * A budget takes its remaining time from the clock when it is built, so the time tests depend on
 * the order of start, advance and build.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/textconv/text_budget.h"
#include "core/textconv/text_input.h"
#include "tests/support/temp_dir.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using namespace std::string_literals;
using testing::ManualClock;
using testing::test_budget;

// No file of this name is created here: the path is passed along so that the errors can be
// compared with it, while the read tests open other files or a pipe.
const std::filesystem::path kPath = "/in/notes.txt";

TEST(TextDecoding, DecodesOrRefusesEachCase) {
  struct Case {
    std::string name;
    // A literal with a NUL inside needs the s suffix, because conversion from a plain character
    // pointer would end the string at the first NUL and test shorter input.
    std::string bytes;
    bool subtitle_target;
    std::optional<std::string> text;  // nothing: refused
  };
  // A literal is split in two where the next letter is a hex digit, or the escape would swallow
  // it. The surrogate pair case reads 3D D8 00 DE as the units D83D and DE00, which give 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600.
  const Case cases[] = {
      {"empty", "", false, ""},
      {"one byte", "a", false, "a"},
      {"utf-16le", "\xFF\xFEh\0"s, false, "h"},
      {"utf-16le odd length", "\xFF\xFEh\0i"s, false, std::nullopt},
      {"utf-16be", "\xFE\xFF\0h"s, false, "h"},
      {"utf-16 mark only", "\xFF\xFE", false, ""},
      {"utf-32le mark", "\xFF\xFE\0\0"s, false, std::nullopt},
      {"utf-32be mark", "\0\0\xFE\xFF"s, false, std::nullopt},
      {"utf-16le surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, false, "\U0001F600"},
      {"utf-16be three-byte character", "\xFE\xFF\x20\xAC"s, false, "\u20AC"},
      {"utf-16le lone high surrogate", "\xFF\xFE\x3D\xD8"s, false, std::nullopt},
      {"utf-16le high then letter", "\xFF\xFE\x3D\xD8h\0"s, false, std::nullopt},
      {"utf-16le lone low surrogate", "\xFF\xFE\x00\xDEh\0"s, false, std::nullopt},
      {"utf-16le second mark kept", "\xFF\xFE\xFF\xFEh\0"s, false, "\uFEFFh"},
      {"utf-16le line ends", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0"s, false, "a\nb\n"},
      {"utf-16le without a mark", "h\0i\0\r\0\n\0"s, false, "hi\n"},
      {"utf-16le without a mark, latin-1 and a pair", "c\0\xE9\0\x3D\xD8\x00\xDE"s, false, "c\u00E9\U0001F600"},
      {"utf-16le without a mark, odd length", "h\0i\0x"s, false, std::nullopt},
      {"utf-16le without a mark, form feed for subtitles", "h\0\x0C\0i\0"s, true, "h\ni"},
      {"nul pair is no utf-16", "h\0\0\0i\0"s, false, std::nullopt},
      {"utf-8 mark dropped", "\xEF\xBB\xBFx", false, "x"},
      {"second utf-8 mark kept", "\xEF\xBB\xBF\xEF\xBB\xBFx", false, "\uFEFFx"},
      {"line ends", "a\r\nb\rc\n", false, "a\nb\nc\n"},
      {"carriage returns in a row", "\r\r\n\r", false, "\n\n\n"},
      {"tab kept for text", "a\tb", false, "a\tb"},
      {"tab removed for subtitles", "a\tb", true, "ab"},
      {"form feed a line end for text", "a\fb\f\f", false, "a\nb\n\n"},
      {"form feed a line end for subtitles", "a\fb", true, "a\nb"},
      {"form feed alone for subtitles", "\f", true, "\n"},
      {"utf-16 form feed a line end for subtitles", "\xFF\xFE" "a\0\x0C\0b\0"s, true, "a\nb"},
      {"utf-16 form feed a line end", "\xFF\xFE" "a\0\x0C\0"s, false, "a\n"},
      {"bell refused for text", "a\x07" "b", false, std::nullopt},
      {"bell removed for subtitles", "a\x07" "b", true, "ab"},
      {"next line refused for text", "a\u0085b", false, std::nullopt},
      {"next line removed for subtitles", "a\u0085b", true, "ab"},
      {"delete refused", "a\x7F", false, std::nullopt},
      {"nul refused", "a\0"s, false, std::nullopt},
      {"utf-16 bell removed for subtitles", "\xFF\xFE" "a\0\x07\0"s, true, "a"},
      {"utf-16 next line refused", "\xFE\xFF\0\x85"s, false, std::nullopt},
      // Controls go before line ends are joined: CR, bell, LF is one line end.
      {"removed control inside CR LF", "a\r\x07\nb", true, "a\nb"},
      {"removed C1 control inside CR LF", "a\r\u0085\n\r\u0080", true, "a\n\n"},
      {"utf-16 removed control inside CR LF", "\xFE\xFF\0\r\0\x1B\0\n"s, true, "\n"},
      {"no-break space is no control", "a\u00A0b", false, "a\u00A0b"},
      {"lone latin-1 byte", "caf\xE9", false, std::nullopt},
      {"truncated sequence", "a\xE2\x82", false, std::nullopt},
      {"overlong sequence", "\xC0\xAF", false, std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_text_input(c.bytes, kPath, c.subtitle_target);
    // Decoding in the buffer read gives the same text or the same refusal.
    EXPECT_EQ(decode_text_input(std::string(c.bytes), kPath,
                                c.subtitle_target ? TextControls::DropAll : TextControls::Refuse),
              decoded);
    // This asks whether a text is expected, not whether it is non-empty: the empty input expects
    // success with an empty string.
    if (c.text) {
      ASSERT_TRUE(decoded.has_value()) << error_text(decoded.error());
      EXPECT_EQ(*decoded, *c.text);
    } else {
      ASSERT_FALSE(decoded.has_value());
      // One error serves for each refusal in the table, so an odd length, a lone surrogate and a
      // forbidden control cannot be told apart by the caller.
      EXPECT_EQ(decoded.error(),
                error_new(ErrorKind::UnsupportedInput, "convert text", kPath,
                          "unsupported encoding: expected UTF-8 or BOM-marked UTF-16 LE/BE "
                          "(encrypted documents are unsupported)"));
    }
  }
}

// What a text becomes for a subtitle is what it becomes for a text, less
// its tabs: no line end is lost on the way to a cue (a form feed between two
// words keeps them apart), down to a text of one form feed.
TEST(TextDecoding, TheSubtitleFormIsTheTextFormWithoutTabs) {
  for (const std::string& bytes : {"\f"s, "a\fb"s, "\f\f"s, "here.\fPage two"s, "\r\f\n"s, "\t\f\t"s,
                                  "a\r\fb"s, "\xEF\xBB\xBF\f"s, "x\ty\f"s}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const auto text = decode_text_input(bytes, kPath, false);
    const auto subtitle = decode_text_input(bytes, kPath, true);
    ASSERT_TRUE(text.has_value()) << error_text(text.error());
    ASSERT_TRUE(subtitle.has_value()) << error_text(subtitle.error());
    // The expected value comes from the decoder's own text form, so this pins the relation between
    // the two forms, while the table above pins the values themselves.
    std::string without_tabs = *text;
    std::erase(without_tabs, '\t');
    EXPECT_EQ(*subtitle, without_tabs);
    EXPECT_EQ(subtitle->find('\f'), std::string::npos);
  }
}

// In a subtitle source a form feed is white space, the other controls
// but tab are removed.
TEST(TextDecoding, AFormFeedIsASpaceInASubtitleSource) {
  // Both halves of each pair carry the s suffix, since the braced range needs one common pair
  // type. In the last case the tab stays, the bell goes and the form feed becomes a space, where
  // the subtitle form above would have made it a line feed.
  for (const auto& [bytes, text] : {std::pair{"Page\fbreak"s, "Page break"s},
                                    std::pair{"\f00:00.000\f-->\f00:01.000\f"s, " 00:00.000 --> 00:01.000 "s},
                                    std::pair{"\xFF\xFE" "a\0\x0C\0b\0"s, "a b"s}, std::pair{"\f"s, " "s},
                                    std::pair{"a\t\x07\fb"s, "a\t b"s}}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const auto decoded = decode_text_input(bytes, kPath, TextControls::DropButTab);
    ASSERT_TRUE(decoded.has_value()) << error_text(decoded.error());
    EXPECT_EQ(*decoded, text);
    EXPECT_EQ(decode_text_input(std::string(bytes), kPath, TextControls::DropButTab), decoded);
  }
}

TEST(TextDecoding, ControlsAreFoundAtEveryPlaceOfALongLine) {
  // Long runs are looked at eight bytes at a time: each control is met at
  // every offset within and across those words.
  struct Case {
    std::string control;
    std::optional<std::string> text;  // what the control becomes; nothing: refused
  };
  // The values sit at the edges of the control ranges: 1F is refused and the space after it kept,
  // U+009F is refused and U+00A0 kept. U+00A0 shares its lead byte C2 with the C1 controls, and
  // U+00C2 is C3 82, whose second byte alone looks like the tail of one, so both bytes have to be
  // judged together.
  const Case cases[] = {
      {"\x01", std::nullopt},   {"\x1F", std::nullopt},   {"\x7F", std::nullopt},
      {"\u0080", std::nullopt}, {"\u009F", std::nullopt}, {"\r\n", "\n"},
      {"\r", "\n"},             {"\f", "\n"},             {"\u00A0", "\u00A0"},
      {"\u00C2", "\u00C2"},     {" ", " "},               {"\u20AC", "\u20AC"},
  };

  for (const Case& c : cases) {
    // The filler is 19 bytes in all, so the control moves from the first place to the last while
    // the length stays fixed. At offsets 7 and 15 a two-byte control straddles two eight-byte
    // words counted from the start of the text.
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(::testing::Message() << "control " << ::testing::PrintToString(c.control) << " at " << at);
      const std::string before(at, 'a'), after(19 - at, 'b');
      const auto decoded = decode_text_input(before + c.control + after, kPath, false);
      EXPECT_EQ(decode_text_input(before + c.control + after, kPath, TextControls::Refuse), decoded);
      if (c.text) {
        ASSERT_TRUE(decoded.has_value()) << error_text(decoded.error());
        EXPECT_EQ(*decoded, before + *c.text + after);
      } else {
        EXPECT_FALSE(decoded.has_value());
      }
    }
  }
}

TEST(TextDecoding, ReadsAFileOfExactlyTheCapAndRefusesOneByteMore) {
  const testing::TempDir dir;
  const TextBudget budget = test_budget();
  // Several read steps, the last one partial.
  constexpr std::size_t kCap = 3 * 8192 + 100;
  // The cap is 3 * 8192 + 100 = 24676, so the sizes are 0, 24675, 24676 and 24677. An empty file
  // is a success with empty text.
  for (const std::size_t size : {std::size_t{0}, kCap - 1, kCap, kCap + 1}) {
    SCOPED_TRACE(size);
    const std::string contents(size, 'x');
    const auto path = dir.write("in.txt", contents);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor stays with the caller. It is closed before the assertions, since a failing
    // ASSERT returns from the test at once and would leave it open.
    const auto read = read_text_file(fd, kCap, kPath, budget);
    ::close(fd);
    if (size <= kCap) {
      ASSERT_TRUE(read.has_value()) << error_text(read.error());
      EXPECT_EQ(*read, contents);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                        "text input/output byte or allocation limit exceeded"));
    }
  }
}

TEST(TextDecoding, ReadFailuresNameTheStep) {
  const TextBudget budget = test_budget();
  // No open descriptor has the number -1, so the read itself fails. That error names its own
  // operation and carries an io_kind, while the budget errors below name the conversion.
  const auto bad = read_text_file(-1, 100, kPath, budget);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().operation, "read text file");
  EXPECT_EQ(bad.error().path, kPath);
  EXPECT_TRUE(bad.error().io_kind.has_value());

  // Cancellation is noticed before anything is read, the deadline too.
  int fds[2];
  // The pipe stays empty and its write end open, so a real read would block: returning at all
  // shows that the check comes first.
  ASSERT_EQ(::pipe(fds), 0);
  TextBudget cancelled = test_budget();
  request_cancel(cancelled.cancellation);
  EXPECT_EQ(read_text_file(fds[0], 100, kPath, cancelled).error().kind, ErrorKind::Cancelled);
  ManualClock clock;
  // The budget is built before the clock moves, and it sees the later step because the clock
  // function shares the instant with ManualClock. Advancing by exactly the remaining time is
  // enough to expire it.
  TextBudget late = test_budget(&clock);
  clock.advance(late.remaining);
  const auto expired = read_text_file(fds[0], 100, kPath, late);
  EXPECT_EQ(expired.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                       "text job deadline exceeded"));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TextDecoding, BudgetCountsPassAtTheirLimitsAndFailOneAbove) {
  TextBudget budget = test_budget();
  budget.engine_limits.max_output_entries = 5;
  budget.engine_limits.max_output_depth = 3;
  const Error over = error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                               "text entry/depth limit exceeded");
  EXPECT_TRUE(text_check_budget(budget, 5, 3, kPath).has_value());
  // Each failing call puts just one of the two counts over its limit, so each check is proved by
  // itself.
  EXPECT_EQ(text_check_budget(budget, 6, 1, kPath).error(), over);
  EXPECT_EQ(text_check_budget(budget, 1, 4, kPath).error(), over);

  // Elements of a page are charged 16 bytes of allocation / 128 each, never
  // admitting fewer than the entry limit.
  budget.intake_limits.max_decode_alloc_bytes = 128 * 16 * 1000;
  // 2,048,000 bytes / 128 leaves 16,000, which at 16 bytes an element admits 1000. The depth limit
  // of 3 still applies as before.
  EXPECT_EQ(text_element_limit(budget), 1000u);
  EXPECT_TRUE(text_check_elements(budget, 1000, 3, kPath).has_value());
  EXPECT_EQ(text_check_elements(budget, 1001, 1, kPath).error(), over);
  EXPECT_EQ(text_check_elements(budget, 1, 4, kPath).error(), over);
  budget.intake_limits.max_decode_alloc_bytes = 0;
  // With no allocation the quotient is 0, and the entry limit of 5 takes its place.
  EXPECT_TRUE(text_check_elements(budget, 5, 3, kPath).has_value());
  EXPECT_EQ(text_check_elements(budget, 6, 1, kPath).error(), over);
}

TEST(TextDecoding, OutputFillsToExactlyTheCapAndLeavesTheBufferOnFailure) {
  struct Case {
    std::uint64_t allocation;
    std::uint64_t output_bytes;
    std::size_t cap;
  };
  // Each case lets a different limit decide: 80 / 8 = 10 lies below the output limit of 1000,
  // while the output limit of 7 lies below 8000 / 8 = 1000.
  for (const Case c : {Case{80, 1000, 10}, Case{8000, 7, 7}}) {
    TextBudget budget = test_budget();
    budget.intake_limits.max_decode_alloc_bytes = c.allocation;
    budget.engine_limits.max_output_bytes = c.output_bytes;
    ASSERT_EQ(text_output_cap(budget), c.cap);
    std::string out = "ab";
    // Bytes already in the buffer count. With a cap of 10, the 2 present plus 7 make 9, the next
    // byte fills it to 10, and one more is refused. The subtraction is unsigned, so a case needs a
    // cap of at least 3.
    ASSERT_TRUE(text_push_output(budget, out, std::string(c.cap - 3, 'x'), kPath).has_value());
    ASSERT_TRUE(text_push_output(budget, out, "y", kPath).has_value());
    EXPECT_EQ(out.size(), c.cap);
    const std::string before = out;
    const auto over = text_push_output(budget, out, "z", kPath);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                      "text output byte/allocation limit exceeded"));
    EXPECT_EQ(out, before);
  }
}

TEST(TextDecoding, ReadCapIsTheSmallestOfInputAllocationAndSixteenMebibytes) {
  TextBudget budget = test_budget();
  // 1 GiB / 128 is 8 MiB, below the fixed 16 MiB. With 8 GiB the quotient is 64 MiB, so the fixed
  // ceiling decides.
  EXPECT_EQ(text_read_cap(budget), 1073741824u / 128);  // default 1 GiB allocation
  budget.intake_limits.max_decode_alloc_bytes = 8ull << 30;
  EXPECT_EQ(text_read_cap(budget), 16u * 1024 * 1024);
  budget.intake_limits.max_input_bytes = 1000;
  EXPECT_EQ(text_read_cap(budget), 1000u);
}

TEST(TextDecoding, DeadlineFailsOnceTheRemainingTimeHasPassed) {
  ManualClock clock;
  JobContext context;
  context.cancel = new_cancel_flag();
  context.clock = clock.clock();
  context.started = context.clock();
  context.engine_limits.wall_clock_limit = std::chrono::seconds(10);
  clock.advance(std::chrono::seconds(4));
  const TextBudget budget = text_budget_from_context(context);
  EXPECT_EQ(budget.remaining, std::chrono::seconds(6));
  // The clock reads one hour and 4 s here, so this field is the length of the time limit and not
  // an instant on the clock.
  EXPECT_EQ(budget.deadline, std::chrono::seconds(10));
  // One nanosecond short of the remaining 6 s still passes; the next step reaches it exactly, and
  // equality already counts as expired.
  clock.advance(std::chrono::seconds(6) - std::chrono::nanoseconds(1));
  EXPECT_TRUE(text_check_deadline(budget, kPath).has_value());
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(text_check_deadline(budget, kPath).error(),
            error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                      "text job deadline exceeded"));
  // The same failure from the entry check and the output append.
  std::string out;
  EXPECT_EQ(text_check_budget(budget, 1, 1, kPath).error().detail, "text job deadline exceeded");
  EXPECT_EQ(text_push_output(budget, out, "a", kPath).error().detail,
            "text job deadline exceeded");
  EXPECT_TRUE(out.empty());

  // A budget built after the deadline fails its first check.
  const TextBudget late = text_budget_from_context(context);
  EXPECT_EQ(late.remaining, std::chrono::nanoseconds::zero());
  EXPECT_EQ(text_check_deadline(late, kPath).error().detail, "text job deadline exceeded");

  // Cancellation wins over an expired deadline, in every copy of the budget.
  const TextBudget copy = late;
  // The copy was made before this call, so the cancellation reaches it only because budgets share
  // the flag of the context instead of holding its state.
  request_cancel(context.cancel);
  for (const TextBudget* b : {&late, &copy}) {
    EXPECT_EQ(text_check_deadline(*b, kPath).error(),
              error_new(ErrorKind::Cancelled, "convert text", kPath, "cancellation requested"));
  }
}

TEST(TextDecoding, WithoutAnInjectedClockTheDeadlineRunsOnTheMonotonicClock) {
  JobContext context;
  context.cancel = new_cancel_flag();
  // The start must come from the same clock that the check falls back to. An hour leaves ample
  // room for a slow run, and a limit of zero has expired however fast the run is.
  context.started = std::chrono::steady_clock::now();
  context.engine_limits.wall_clock_limit = std::chrono::hours(1);
  EXPECT_TRUE(text_check_deadline(text_budget_from_context(context), kPath).has_value());
  context.engine_limits.wall_clock_limit = std::chrono::nanoseconds::zero();
  EXPECT_FALSE(text_check_deadline(text_budget_from_context(context), kPath).has_value());
}

}  // namespace
}  // namespace quorvanta::core
