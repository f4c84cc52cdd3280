/*
 * Pins down how make_text_cues turns any text into timed cues by one of three routes. Valid SRT or
 * WebVTT keeps its timings, text with timestamped lines is read as a transcript, and the rest is
 * timed by reading speed as prose. The note in the result tells the routes apart: kept timings,
 * none for a transcript, estimated timings for prose. Limits and cancellation end the work with an
 * error. The last tests check the helpers for timestamps, separators, digit groups and reading
 * time alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/textconv/text_cues.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using testing::repeat;
using testing::test_budget;

const std::filesystem::path kPath = "/in/notes.txt";

Result<TextCues> cues_of(std::string_view text) {
  return make_text_cues(text, kPath, test_budget());
}

// Errors are compared whole, so the operation name and the path must match as well as the kind and
// detail.
Error text_error(ErrorKind kind, std::string detail) {
  return error_new(kind, "convert text", kPath, std::move(detail));
}

const std::string kKept(kKeptCueTimingsNote);
const std::string kEstimated(kEstimatedCueTimingsNote);

TEST(TextCues, BlankTextHasNoCues) {
  // U+3000, the ideographic space, counts as blank like ASCII white space.
  for (const std::string_view text : {"", "  \n \n\t", "\u3000"}) {
    EXPECT_EQ(cues_of(text).error(), text_error(ErrorKind::UnsupportedInput, "No text found"));
  }
}

TEST(TextCues, SubtitleTextKeepsItsTimingsAndIsWrappedAgain) {
  const auto srt = cues_of("1\n00:00:01,500 --> 00:00:04,000\n" + repeat("a", 100) +
                           "\n\n2\n00:00:05,000 --> 00:00:06,000\nA &amp; <i>B</i>\n");
  ASSERT_TRUE(srt.has_value()) << error_text(srt.error());
  // Lines hold up to 42 Latin characters, so 100 letters without a space are cut into 42 + 42 +
  // 16. They stay one cue, however many lines it takes, because its times are given. Markup from a
  // subtitle file is kept, not escaped.
  EXPECT_EQ(srt->cues, (std::vector<Cue>{
                           {repeat("a", 42) + "\n" + repeat("a", 42) + "\n" + repeat("a", 16), 1500,
                            4000},
                           {"A &amp; <i>B</i>", 5000, 6000}}));
  EXPECT_EQ(srt->note, kKept);

  const auto vtt = cues_of("WEBVTT\n\n00:01.000 --> 00:02.000 line:0\nHi");
  ASSERT_TRUE(vtt.has_value());
  EXPECT_EQ(vtt->cues, (std::vector<Cue>{{"Hi", 1000, 2000}}));
  EXPECT_EQ(vtt->note, kKept);

  // Only a NOTE block: no cues, still the note of kept timings.
  const auto note_only = cues_of("WEBVTT\n\nNOTE nothing here\n");
  ASSERT_TRUE(note_only.has_value());
  EXPECT_TRUE(note_only->cues.empty());
  EXPECT_EQ(note_only->note, kKept);
}

TEST(TextCues, TextThatFailsAsWebVttIsProse) {
  // One-digit hours are no WebVTT time, but instead of an error the text falls through to prose.
  // The blank line makes two paragraphs, and "-->" is replaced by an arrow character because cue
  // text must not contain it.
  const auto cues = cues_of("WEBVTT\n\n0:00:01.000 --> 0:00:02.000\nHi");
  ASSERT_TRUE(cues.has_value()) << error_text(cues.error());
  EXPECT_EQ(cues->note, kEstimated);
  ASSERT_EQ(cues->cues.size(), 2u);
  EXPECT_EQ(cues->cues[0].text, "WEBVTT");
  EXPECT_EQ(cues->cues[1].text, "0:00:01.000 \u2192 0:00:02.000 Hi");
}

TEST(TextCues, CueTimesAboveTheLimitAreRefused) {
  const Error limit =
      text_error(ErrorKind::LimitsExceeded, "subtitle cue count or time limit exceeded");
  EXPECT_EQ(cues_of("1\n00:00:01,000 --> 100:00:00,000\nHi").error(), limit);
  EXPECT_TRUE(cues_of("1\n00:00:01,000 --> 99:59:59,999\nHi").has_value());
  // A transcript's last cue would end after 99:59:59.999.
  EXPECT_EQ(cues_of("99:59:59.500 a\n99:59:59.900 b").error(), limit);
}

// A cue ends at the next timestamp, but no later than 7 seconds after its start, or its reading
// time if that is longer. The last cue has no successor and lasts its reading time, held between 1
// and 7 seconds.
TEST(TextCues, TranscriptTimestampsStartCues) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Cue> cues;
  };
  const std::string long_text = repeat("abcdefgh ", 29) + "abcdefgh";  // 538 units
  // Four words with spaces take 35 characters and a fifth would make 44, over the 42 of a line.
  // The 30 words thus give seven lines of four and one of two. Their 538 units at 30 a second take
  // 17933 ms, hence the end at 18933.
  const std::string long_wrapped = [] {
    std::string four = "abcdefgh abcdefgh abcdefgh abcdefgh";
    std::string out;
    for (int k = 0; k < 7; ++k) out += four + "\n";
    return out + "abcdefgh abcdefgh";
  }();
  const Case cases[] = {
      {"next timestamp comes first", "[00:00:01] Hello\n[00:00:03] World",
       {{"Hello", 1000, 3000}, {"World", 3000, 4000}}},
      {"seven seconds in the middle", "[00:00:01] a\n\n[00:00:30] b",
       {{"a", 1000, 8000}, {"b", 30000, 31000}}},
      {"lines without timestamps join the cue", "00:01 - Hello\nthere\n\n00:20 | x <y>",
       {{"Hello\nthere", 1000, 8000}, {"x &lt;y&gt;", 20000, 21000}}},
      {"a timestamp without text makes no cue", "[00:01]\n[00:02] a", {{"a", 2000, 3000}}},
      {"long reading times", "(0:01) " + long_text + "\n(1:00) " + long_text,
       {{long_wrapped, 1000, 18933}, {long_wrapped, 60000, 67000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cues = cues_of(c.text);
    ASSERT_TRUE(cues.has_value()) << error_text(cues.error());
    EXPECT_EQ(cues->cues, c.cues);
    EXPECT_EQ(cues->note, std::nullopt);
  }
}

TEST(TextCues, TranscriptTimestampsMustIncrease) {
  // Equal times are refused too, since the first cue would have no duration.
  EXPECT_EQ(cues_of("00:05 a\n00:05 b").error(),
            text_error(ErrorKind::UnsupportedInput, "Timestamps must increase (line 2)"));
  // Lines are counted with empty ones; a timestamp without text still counts.
  EXPECT_EQ(cues_of("00:05 a\n\n[00:06]\n00:06 b").error().detail,
            "Timestamps must increase (line 4)");
}

TEST(TextCues, OneTimestampedLineIsNoTranscript) {
  // The first text has a single timestamp. The second has two, but begins with a line without one,
  // so both are prose.
  for (const std::string_view text :
       {"[00:01] Hello\nplain text", "plain\n[00:01] a\n[00:02] b"}) {
    const auto cues = cues_of(text);
    ASSERT_TRUE(cues.has_value());
    EXPECT_EQ(cues->note, kEstimated) << text;
  }
}

// Prose starts at 0, and each cue lasts its reading time but at least one second, with 100 ms
// between cues. "One. Two. Three." has 16 characters, 32 units, so 1067 ms.
TEST(TextCues, ProseIsTimedByReadingSpeed) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Cue> cues;
  };
  const std::string word = "abcdefgh";
  const std::string four = word + " " + word + " " + word + " " + word;
  // Eight words in two full lines; the next sentence does not fit beside them.
  const std::string two_lines = four + " " + four + ".";
  const std::string two_lines_cue = four + "\n" + four + ".";
  // Cues hold at most two lines. The five-line sentence fills two cues, and its last line of 36
  // characters takes in " End." to reach 41, within the 42 allowed. An ideograph counts 5 units
  // against 84 for a line, so 16 fit. U+3002 ends its sentence at once, which leaves the closing
  // bracket to the next cue.
  const Case cases[] = {
      {"one sentence", "Hello world.", {{"Hello world.", 0, 1000}}},
      {"paragraphs never share a cue", "Hello world.\n\n  \nSecond\none.",
       {{"Hello world.", 0, 1000}, {"Second one.", 1100, 2100}}},
      {"markup characters become entities", "A & B <i>",
       {{"A &amp; B &lt;i&gt;", 0, 1000}}},
      {"short sentences share a cue", "One. Two. Three.", {{"One. Two. Three.", 0, 1067}}},
      {"a decimal point ends no sentence", two_lines + " Pi 3.14 is it.",
       {{two_lines_cue, 0, 4800}, {"Pi 3.14 is it.", 4900, 5900}}},
      {"a sentence of five lines leaves its last line waiting",
       four + " " + four + " " + four + " " + four + " " + four + ". End.",
       {{four + "\n" + four, 0, 4733},
        {four + "\n" + four, 4833, 9566},
        {four + ". End.", 9666, 12399}}},
      {"ideographic full stops end sentences at once",
       repeat("\u6f22", 30) + "\u3002\u300D" + repeat("\u6f22", 8),
       {{repeat("\u6f22", 16) + "\n" + repeat("\u6f22", 14) + "\u3002", 0, 5167},
        {"\u300D" + repeat("\u6f22", 8), 5267, 6767}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cues = cues_of(c.text);
    ASSERT_TRUE(cues.has_value()) << error_text(cues.error());
    EXPECT_EQ(cues->cues, c.cues);
    EXPECT_EQ(cues->note, kEstimated);
  }
}

TEST(TextCues, AtMostOneHundredThousandCues) {
  TextBudget budget = test_budget();
  // Raised above the cue limit, so that the cue limit is the one reached first.
  budget.engine_limits.max_output_entries = 200'000;
  const auto most = make_text_cues(repeat("a\n\n", 100'000), kPath, budget);
  ASSERT_TRUE(most.has_value()) << error_text(most.error());
  EXPECT_EQ(most->cues.size(), 100'000u);
  // Each "a" lasts the minimum of 1000 ms plus the 100 ms gap. The last start is about 30.5 hours,
  // far below the time limit, so the error below comes from the cue count.
  EXPECT_EQ(most->cues.back().start_ms, 99'999u * 1100);
  EXPECT_EQ(make_text_cues(repeat("a\n\n", 100'001), kPath, budget).error(),
            text_error(ErrorKind::LimitsExceeded, "subtitle cue count or time limit exceeded"));
  // The default entry limit of a text job stops the list long before.
  EXPECT_EQ(cues_of(repeat("a\n\n", 10'001)).error(),
            text_error(ErrorKind::LimitsExceeded, "text entry/depth limit exceeded"));
}

TEST(TextCues, AccumulatedTextStaysUnderTheOutputCap) {
  TextBudget budget = test_budget();
  budget.intake_limits.max_decode_alloc_bytes = 800;  // a cap of 100 bytes
  const Error over =
      text_error(ErrorKind::LimitsExceeded, "text output byte/allocation limit exceeded");
  EXPECT_TRUE(make_text_cues(repeat("a ", 50), kPath, budget).has_value());
  // The first 50 words fit the cap; one more goes over it. The next check reaches the cap through
  // a single transcript cue.
  EXPECT_EQ(make_text_cues(repeat("a ", 50) + "\nb", kPath, budget).error(), over);
  EXPECT_EQ(make_text_cues("00:01 a\n00:02 " + repeat("b", 101), kPath, budget).error(), over);
}

TEST(TextCues, CancellationIsReturnedAsItIs) {
  const TextBudget budget = test_budget();
  // Cancelled before the first call. A failed subtitle parse normally leads on to the next route,
  // but a cancellation must come back as the error, whichever route the text would take.
  request_cancel(budget.cancellation);
  for (const std::string_view text :
       {"1\n00:00:01,000 --> 00:00:02,000\nHi", "00:01 a\n00:02 b", "Some prose."}) {
    EXPECT_EQ(make_text_cues(text, kPath, budget).error(),
              text_error(ErrorKind::Cancelled, "cancellation requested"));
  }
}

// A time is followed by the line's end, a space, or a separator with a space after it, so
// "00:01-Hello" is refused. Fraction digits count by place: ".5" is 500 ms and ",05" is 50 ms.
// Brackets must match in kind.
TEST(TextCues, ReadsTranscriptTimestamps) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> ms;
    std::string_view rest;
  };
  const Case cases[] = {
      {"[00:01:05] Hello", 65000, "Hello"},
      {"12:30 - Hello", 750000, "Hello"},
      {"00:01-Hello", std::nullopt, ""},
      {"00:01- Hello", 1000, "Hello"},
      {"1:05.5 x", 65500, "x"},
      {"00:05,05 x", 5050, "x"},
      {"00:05.123 x", 5123, "x"},
      {"00:05.1234 x", std::nullopt, ""},
      {"00:05.x", std::nullopt, ""},
      {"123:00 x", std::nullopt, ""},
      {"00:5 x", std::nullopt, ""},
      {"00:60 x", std::nullopt, ""},
      {"99:00 x", 5940000, "x"},
      {"1:02:03 x", 3723000, "x"},
      {"1:60:00 x", std::nullopt, ""},
      {"1:00:60 x", std::nullopt, ""},
      {"(00:05) x", 5000, "x"},
      {"(00:05] x", std::nullopt, ""},
      {"[00:05 x", std::nullopt, ""},
      {"00:05", 5000, ""},
      {"00:05: x", 5000, "x"},
      {"00:05:x", std::nullopt, ""},
      {"00:05x", std::nullopt, ""},
      {"00:05 \u2014 x", 5000, "x"},
      {" \t00:05 | x", 5000, "x"},
      {"00:05\u3000\u2013\u3000x", 5000, "x"},
      {"00:05 -x", 5000, "-x"},
      {"00:05 -", 5000, "-"},
      {"x 00:05", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_line_timestamp(c.line);
    // Asserted first, because both optionals are dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.ms.has_value()) << c.line;
    if (parsed) {
      EXPECT_EQ(parsed->first, *c.ms) << c.line;
      EXPECT_EQ(parsed->second, c.rest) << c.line;
    }
  }
}

// A separator counts only with white space after it; otherwise nothing is returned and the
// character stays text. This is why "00:05 -x" above keeps its "-x".
TEST(TextCues, ReadsSeparatorsAndDigitGroups) {
  EXPECT_EQ(strip_timestamp_separator("- a"), "a");
  EXPECT_EQ(strip_timestamp_separator("\u2013\u3000 a"), "a");
  EXPECT_EQ(strip_timestamp_separator("|  "), "");
  EXPECT_EQ(strip_timestamp_separator("-"), std::nullopt);
  EXPECT_EQ(strip_timestamp_separator("-a"), std::nullopt);
  EXPECT_EQ(strip_timestamp_separator("x a"), std::nullopt);

  struct Case {
    std::string_view text;
    std::size_t minimum, maximum;
    bool accepted;
    std::uint32_t value;
    std::size_t end;
  };
  // Reading stops after the maximum number of digits, and the position moves even when the group
  // is refused. "123" with a maximum of 2 ends at 2 and fails because another digit follows.
  const Case cases[] = {
      {"12a", 1, 2, true, 12, 2}, {"7:", 1, 2, true, 7, 1},  {"123", 1, 2, false, 12, 2},
      {"1", 2, 2, false, 1, 1},   {"", 1, 2, false, 0, 0},   {"005", 1, 3, true, 5, 3},
  };
  for (const Case& c : cases) {
    std::size_t position = 0;
    const DigitGroup group = read_digit_group(c.text, position, c.minimum, c.maximum);
    EXPECT_EQ(group.accepted, c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(group.value, c.value) << c.text;
    }
    EXPECT_EQ(position, c.end) << c.text;
  }
}

// A Latin character counts 2 units and an ideograph 5, at 30 units a second, rounded to the
// nearest millisecond: "a" gives 67 and an ideograph 167. The flag adds one character for the
// space at a line break, and has no effect on the first line: "ab" and "cd" count 4 characters, or
// 5 if the second line's flag is set.
TEST(TextCues, ReadingTimeIsFifteenCharactersASecond) {
  EXPECT_EQ(cue_reading_time_ms(std::vector<CueLine>{{"Hello", true}}), 333u);
  EXPECT_EQ(cue_reading_time_ms(std::vector<CueLine>{{"a", true}}), 67u);
  EXPECT_EQ(cue_reading_time_ms(std::vector<CueLine>{{"ab", true}, {"cd", false}}), 267u);
  EXPECT_EQ(cue_reading_time_ms(std::vector<CueLine>{{"ab", false}, {"cd", true}}), 333u);
  EXPECT_EQ(cue_reading_time_ms(std::vector<CueLine>{{"\u6f22", true}}), 167u);
  EXPECT_EQ(cue_reading_time_ms({}), 0u);
}

}  // namespace
}  // namespace quorvanta::core
