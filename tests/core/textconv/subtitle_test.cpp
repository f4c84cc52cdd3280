/*
 * Pins down how SRT and WebVTT text becomes a list of cues, and how cues are written back as SRT,
 * WebVTT or plain text. Parsing is strict unless the caller passes a list for skipped lines; then
 * broken cues are left out and their line numbers collected. Writing runs cue text through the
 * same cleaning that clean_cue_text shows alone, either keeping a few tags or dropping them all.
 * Limits for entries and tag depth come from the TextBudget, which tests lower to reach them. The
 * last test joins both halves by parsing what was written.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/textconv/cue_markup.h"
#include "core/textconv/subtitle.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using testing::test_budget;

// The text is passed in beside this path, which is expected back in errors. The format has its own
// argument, so WebVTT text is parsed under the same .srt name.
const std::filesystem::path kPath = "/in/film.srt";
constexpr auto kSrt = SubtitleFormat::Srt;
constexpr auto kVtt = SubtitleFormat::Vtt;
constexpr auto kTxt = SubtitleFormat::Txt;

// The two grammars differ in what may stand before a timing line: SRT allows nothing or a line of
// digits only, WebVTT any identifier such as "intro". Empty text is a valid SRT file without cues
// but no WebVTT file, since that needs its header.
TEST(Subtitle, ParsesTheGrammarAndRefusesEverythingOutsideIt) {
  struct Case {
    std::string name;
    SubtitleFormat format;
    std::string text;
    std::optional<std::vector<Cue>> cues;  // nothing: refused
  };
  const std::vector<Cue> hi = {{"Hi", 1000, 2000}};
  // A line of only spaces and tabs separates blocks like an empty one, while spaces around cue
  // text are kept. Cue numbers need not start at 1. "STYLE " with a trailing space is not the
  // STYLE keyword, so its block is read as a cue and refused for lack of a timing line.
  const Case cases[] = {
      {"numbered block", kSrt, "1\n00:00:01,000 --> 00:00:02,000\nHi\n", hi},
      {"number line with a trailing space", kSrt, "1 \n00:00:01,000 --> 00:00:02,000\nHi\n",
       std::nullopt},
      {"number line with a letter", kSrt, "1a\n00:00:01,000 --> 00:00:02,000\nHi\n", std::nullopt},
      {"no cue number", kSrt, "00:00:01,000 --> 00:00:02,000\nHi", hi},
      {"CR LF line ends", kSrt, "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n", hi},
      {"word after the end time", kSrt, "1\n00:00:01,000 --> 00:00:02,000 left\nHi", std::nullopt},
      {"vtt setting dropped", kVtt, "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\nHi", hi},
      {"end equals start", kSrt, "00:00:01,000 --> 00:00:01,000\nHi",
       std::vector<Cue>{{"Hi", 1000, 1000}}},
      {"end before start", kSrt, "00:00:01,000 --> 00:00:00,999\nHi", std::nullopt},
      {"timing line alone", kSrt, "1\n00:00:01,000 --> 00:00:02,000\n\n", std::nullopt},
      {"no end time", kSrt, "00:00:01,000 -->\nHi", std::nullopt},
      {"no timing line", kSrt, "1\nHi\n", std::nullopt},
      {"arrow in cue text", kSrt, "00:00:01,000 --> 00:00:02,000\na --> b", std::nullopt},
      {"text lines kept as written", kSrt,
       "7\n00:00:01,000 --> 00:00:02,000\n  <i>one</i>\ntwo  \n\n \t \n\n8\n"
       "00:00:03,000 --> 00:00:04,000\nthree",
       std::vector<Cue>{{"  <i>one</i>\ntwo  ", 1000, 2000}, {"three", 3000, 4000}}},
      {"empty srt", kSrt, "", std::vector<Cue>{}},
      {"vtt with title and header lines", kVtt,
       "WEBVTT - a title\nKind: captions\n\nintro\n00:01.000 --> 00:02.000\nHi\n", hi},
      {"vtt header with a tab", kVtt, "WEBVTT\tx\n\n00:01.000 --> 00:02.000\nHi", hi},
      {"vtt header only", kVtt, "WEBVTT\n", std::vector<Cue>{}},
      {"vtt header glued", kVtt, "WEBVTTX\n\n00:01.000 --> 00:02.000\nHi", std::nullopt},
      {"vtt arrow in the header", kVtt, "WEBVTT\nX --> Y\n\n00:01.000 --> 00:02.000\nHi",
       std::nullopt},
      {"vtt empty", kVtt, "", std::nullopt},
      {"vtt note with an arrow skipped", kVtt,
       "WEBVTT\n\nNOTE a --> b\nmore --> text\n\n00:01.000 --> 00:02.000\nHi\n\nNOTE\n", hi},
      {"vtt style and region skipped", kVtt,
       "WEBVTT\n\nSTYLE\n::cue { color: red }\n\nREGION\nid:r\n\n00:01.000 --> 00:02.000\nHi", hi},
      {"vtt style with a space is a cue", kVtt, "WEBVTT\n\nSTYLE \n::cue { color: red }\n",
       std::nullopt},
      {"vtt hour-less time in srt", kSrt, "00:01,000 --> 00:02,000\nHi", std::nullopt},
  };
  const TextBudget budget = test_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_subtitles(c.text, c.format, kPath, budget);
    if (c.cues) {
      ASSERT_TRUE(parsed.has_value()) << error_text(parsed.error());
      EXPECT_EQ(*parsed, *c.cues);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().kind, ErrorKind::DecodeFailed);
      // Only the prefix is compared here; the exact line numbers are checked in
      // NamesTheFaultyLineAndSkipsBrokenCuesWhenAsked.
      EXPECT_TRUE(parsed.error().detail.starts_with(std::string(kInvalidSubtitle) + " at line "))
          << parsed.error().detail;
    }
  }
}

// Cue settings are not kept: a malformed one (a bad value, a bad
// delimiter, a space around the colon, no value) is ignored as the WebVTT
// rules ignore it, and the cue stays, also when it is the file's only one.
// SRT position coordinates after the times are ignored the same way, as
// players read them.
TEST(Subtitle, MalformedSettingsAndCoordinatesLeaveTheCue) {
  struct Case {
    std::string name;
    SubtitleFormat format;
    // Appended directly to the end time, so the tail has to bring its own leading space or tab.
    std::string timing_tail;
  };
  const Case cases[] = {
      {"align bad delimiter", kVtt, " align;start"},
      {"align bogus value", kVtt, " align:middle2"},
      {"line bad delimiter", kVtt, " line-10%"},
      {"line no value", kVtt, " line:"},
      {"position space before the colon", kVtt, " position :50%"},
      {"position space after the colon", kVtt, " position: 50%"},
      {"vertical no delimiter", kVtt, " vertical"},
      {"vertical bad keyword", kVtt, " vertical:lr rl"},
      {"size and good settings around a bad one", kVtt, "\tsize:50% region=r align:end"},
      {"srt coordinates", kSrt, "  X1:40 X2:600 Y1:20 Y2:50"},
      {"srt negative coordinate", kSrt, " X1:-5 X2:60 Y1:0 Y2:9"},
  };
  const TextBudget budget = test_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool vtt = c.format == kVtt;
    const std::string start = vtt ? "00:01.000" : "00:00:01,000";
    const std::string end = vtt ? "00:02.000" : "00:00:02,000";
    const std::string only = (vtt ? "WEBVTT\n\n" : "1\n") + start + " --> " + end + c.timing_tail + "\nText\n";
    const auto parsed = parse_subtitles(only, c.format, kPath, budget);
    ASSERT_TRUE(parsed.has_value()) << error_text(parsed.error());
    // The whole list is compared, so a setting that leaked into the cue text would fail as well as
    // a lost cue.
    EXPECT_EQ(*parsed, (std::vector<Cue>{{"Text", 1000, 2000}}));
    // Among other cues, none is skipped.
    const std::string other = vtt ? "\n00:03.000 --> 00:04.000\nMore\n" : "\n2\n00:00:03,000 --> 00:00:04,000\nMore\n";
    // With this list the parser would drop a cue it cannot read instead of failing, so both the
    // cue count and the empty list are needed to show that nothing was left out.
    std::vector<std::size_t> skipped;
    const auto both = parse_subtitles(only + other, c.format, kPath, budget, &skipped);
    ASSERT_TRUE(both.has_value()) << error_text(both.error());
    EXPECT_EQ(both->size(), 2u);
    EXPECT_TRUE(skipped.empty());
  }
  // Anything else after SRT times is still no cue.
  for (const char* tail : {" X1:4a", " X3:40", " align:start", " X1:"}) {
    // In turn: a letter after the digits, a coordinate name outside X1, X2, Y1 and Y2, a WebVTT
    // setting, and a coordinate without a number.
    SCOPED_TRACE(tail);
    EXPECT_FALSE(parse_subtitles(std::string("1\n00:00:01,000 --> 00:00:02,000") + tail + "\nHi\n", kSrt, kPath, budget));
  }
}

// The error names the line at fault; asked to, the parser leaves a broken
// cue out and names its line, and reads two cues run together as two.
TEST(Subtitle, NamesTheFaultyLineAndSkipsBrokenCuesWhenAsked) {
  struct Case {
    std::string name;
    SubtitleFormat format;
    std::string text;
    std::size_t line;                 // of the strict parse's error
    std::vector<Cue> cues;            // of the lenient parse
    std::vector<std::size_t> skipped;
  };
  const std::string good1 = "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n";
  // The leading line end closes the block before it. Its cue must survive in the lenient parse,
  // which shows that reading resumes after a broken block.
  const std::string good3 = "\n3\n00:00:05,000 --> 00:00:06,000\nThree\n";
  const Cue one{"One", 1000, 2000};
  const Cue three{"Three", 5000, 6000};
  // A bad number is reported on its own line, 5, but a missing text line on the timing line, 6. In
  // the missing blank line case the strict parse stops at the second timing line, 5, while the
  // lenient one takes the "2" above it as the next cue's number, not as text of "One", and so
  // skips nothing.
  const Case cases[] = {
      {"broken timing", kSrt, good1 + "2\n00:00:03.000 --> 00:00:04,000\nTwo\n" + good3, 6, {one, three}, {6}},
      {"end before start", kSrt, good1 + "2\n00:00:04,000 --> 00:00:03,000\nTwo\n" + good3, 6, {one, three}, {6}},
      {"cue number with a letter", kSrt, good1 + "2x\n00:00:03,000 --> 00:00:04,000\nTwo\n" + good3, 5,
       {one, three}, {5}},
      {"no text line", kSrt, good1 + "2\n00:00:03,000 --> 00:00:04,000\n" + good3, 6, {one, three}, {6}},
      {"missing blank line", kSrt,
       "1\n00:00:01,000 --> 00:00:02,000\nOne\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n", 5,
       {one, {"Two", 3000, 4000}}, {}},
      {"vtt time with two fraction digits", kVtt,
       "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n\n00:03.00 --> 00:04.000\nTwo\n", 6, {one}, {6}},
  };
  const TextBudget budget = test_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto strict = parse_subtitles(c.text, c.format, kPath, budget);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().detail, std::string(kInvalidSubtitle) + " at line " + std::to_string(c.line));
    std::vector<std::size_t> skipped;
    const auto lenient = parse_subtitles(c.text, c.format, kPath, budget, &skipped);
    ASSERT_TRUE(lenient.has_value()) << error_text(lenient.error());
    EXPECT_EQ(*lenient, c.cues);
    EXPECT_EQ(skipped, c.skipped);
  }
  // A broken header, or nothing but broken cues, still fails.
  std::vector<std::size_t> skipped;
  // Leaving out broken cues does not extend to the header: without a valid one the text is not
  // WebVTT at all.
  const auto header = parse_subtitles("WEBVTTX\n\n00:01.000 --> 00:02.000\nHi\n", kVtt, kPath, budget, &skipped);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().detail, std::string(kInvalidSubtitle) + " at line 1");
  // Both blocks are broken, so no cue would remain; the error then names the first faulty line
  // instead of returning an empty list.
  const auto none = parse_subtitles("plain words\n\nmore words\n", kSrt, kPath, budget, &skipped);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().detail, std::string(kInvalidSubtitle) + " at line 1");
}

TEST(Subtitle, EveryBlockCountsAgainstTheEntryLimit) {
  TextBudget budget = test_budget();
  // The NOTE and the cue make two entries and just fit, so the WEBVTT header is not counted. One
  // more NOTE goes over the limit although it yields no cue.
  budget.engine_limits.max_output_entries = 2;
  const std::string two = "WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.000\nHi\n";
  EXPECT_TRUE(parse_subtitles(two, kVtt, kPath, budget).has_value());
  const auto three = parse_subtitles(two + "\nNOTE y\n", kVtt, kPath, budget);
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error(), error_new(ErrorKind::LimitsExceeded, "convert text", kPath,
                                     "text entry/depth limit exceeded"));
}

// SRT needs hours and a comma before the milliseconds; WebVTT needs a dot and may leave out the
// hours. Hours have two digits or more, minutes and seconds exactly two and stay below 60,
// milliseconds exactly three. For example 12:34:56,789 is 43200000 + 2040000 + 56000 + 789 =
// 45296789.
TEST(Subtitle, ReadsTimestampsOfEachFormat) {
  struct Case {
    std::string_view text;
    SubtitleFormat format;
    std::optional<std::uint64_t> ms;
  };
  const Case cases[] = {
      {"00:00:01,000", kSrt, 1000},
      {"00:00:01.000", kSrt, std::nullopt},
      {"00:00:01.000", kVtt, 1000},
      {"00:00:01,000", kVtt, std::nullopt},
      {"0:00:01.000", kVtt, std::nullopt},
      {"0:00:01,000", kSrt, std::nullopt},
      {"01:02.003", kVtt, 62003},
      {"01:02,003", kSrt, std::nullopt},
      {"100:00:00,000", kSrt, 360000000},
      {"12:34:56,789", kSrt, 45296789},
      {"00:60:00,000", kSrt, std::nullopt},
      {"00:00:60,000", kSrt, std::nullopt},
      {"00:000:01,000", kSrt, std::nullopt},
      {"00:00:01,00", kSrt, std::nullopt},
      {"00:00:01,0000", kSrt, std::nullopt},
      {"00:00:01,00a", kSrt, std::nullopt},
      {"00:00:01 ,000", kSrt, std::nullopt},
      {"00:00:01", kSrt, std::nullopt},
      {"00:00:00:01.000", kVtt, std::nullopt},
      {"01.000", kVtt, std::nullopt},
      // The largest time that fits in 64 bits, one millisecond more, and
      // hours whose product alone overflows.
      {"5124095576030:25:51,615", kSrt, 18446744073709551615ull},
      {"5124095576030:25:51,616", kSrt, std::nullopt},
      {"5124095576031:00:00,000", kSrt, std::nullopt},
      {"99999999999999999999:00:00,000", kSrt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_subtitle_timestamp(c.text, c.format), c.ms) << c.text;
  }
}

TEST(Subtitle, WritesEachFormat) {
  const TextBudget budget = test_budget();
  // The later cue starts earlier, which shows that the writer numbers and writes cues in list
  // order without sorting. Its "&amp;" must not be escaped a second time.
  const std::vector<Cue> cues = {{"Hello", 1000, 2500}, {"<b>A</b> &amp; B\nline", 0, 360000000}};
  EXPECT_EQ(write_subtitles(cues, kSrt, kPath, budget).value(),
            "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n"
            "2\n00:00:00,000 --> 100:00:00,000\n<b>A</b> &amp; B\nline\n\n");
  EXPECT_EQ(write_subtitles(cues, kVtt, kPath, budget).value(),
            "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n"
            "00:00:00.000 --> 100:00:00.000\n<b>A</b> &amp; B\nline\n\n");
  // Plain text drops times and tags, decodes entities and puts no blank line between cues.
  EXPECT_EQ(write_subtitles(cues, kTxt, kPath, budget).value(), "Hello\nA & B\nline\n");
  // The header is written even without cues, because an empty file would be refused as WebVTT.
  EXPECT_EQ(write_subtitles({}, kVtt, kPath, budget).value(), "WEBVTT\n\n");
  EXPECT_EQ(write_subtitles({}, kSrt, kPath, budget).value(), "");
  EXPECT_EQ(write_subtitles({}, kTxt, kPath, budget).value(), "");
}

// A subtitle block without a text line cannot be parsed back, so the writer refuses such a cue.
// Tags, spaces and no-break spaces do not count as visible text.
TEST(Subtitle, ACueWithoutVisibleTextIsWrittenOnlyAsPlainText) {
  const TextBudget budget = test_budget();
  for (const std::string text : {"<i></i>", " <font> </font>", "<b> &nbsp;\n</b>"}) {
    // The first cue is writable, so the error comes from the second and the whole call fails
    // rather than returning the part already written.
    const std::vector<Cue> cues = {{"x", 0, 1}, {text, 1000, 2000}};
    for (const SubtitleFormat format : {kSrt, kVtt}) {
      const auto written = write_subtitles(cues, format, kPath, budget);
      ASSERT_FALSE(written.has_value()) << text;
      EXPECT_EQ(written.error(), error_new(ErrorKind::UnsupportedInput, "convert text", kPath,
                                           "subtitle cue has no representable text"));
    }
  }
  // Plain text has no block structure to break, so the cue simply becomes an empty line.
  EXPECT_EQ(write_subtitles(std::vector<Cue>{{"<i></i>", 0, 1}}, kTxt, kPath, budget).value(),
            "\n");
}

TEST(Subtitle, LinesLeftBlankByCleaningAreNotWritten) {
  // A blank line inside a cue block would end the cue and leave the rest as
  // a broken block.
  const std::vector<Cue> cues = {{"A\n<font color=red></font>\nB", 1000, 2000},
                                 {"<i> </i>\nC\n&nbsp;", 3000, 4000}};
  const std::string srt = write_subtitles(cues, kSrt, kPath, test_budget()).value();
  // The font tags vanish and leave an empty line, which is dropped, as is the line with only a
  // no-break space. "<i> </i>" stays: its kept tags make the line non-blank, and the cue has
  // visible text in "C".
  EXPECT_EQ(srt, "1\n00:00:01,000 --> 00:00:02,000\nA\nB\n\n2\n00:00:03,000 --> 00:00:04,000\n<i> </i>\nC\n\n");
  const auto back = parse_subtitles(srt, kSrt, kPath, test_budget());
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].text, "A\nB");
  const std::string vtt = write_subtitles(cues, kVtt, kPath, test_budget()).value();
  // A blank line left inside either cue would split it and make this parse fail.
  EXPECT_EQ(parse_subtitles(vtt, kVtt, kPath, test_budget())->size(), 2u);
}

// Kept tags are b, i and u in lower case, written without attributes or inner spaces; others are
// removed and their content stays. The result is always balanced: a closing tag that does not
// match the innermost open one is dropped, and tags still open at the end are closed. So in
// "<b><i>x</b>y" the "</b>" goes and "</i></b>" is added after "xy".
TEST(Subtitle, CleansCueMarkupInBothModes) {
  struct Case {
    std::string_view text;
    std::string_view markup;
    std::string_view plain;
  };
  // Entities are decoded once, so "&amp;lt;" gives "&lt;" and never "<". References to control
  // characters, surrogates or values above 0x10FFFF stay as written, with "&" escaped in markup.
  // 4294967361 is 2^32 + 65 and would turn into "A" if the value wrapped at 32 bits. A reference
  // may have at most 14 bytes between "&" and ";".
  const Case cases[] = {
      {"&lt;i&gt;x", "&lt;i&gt;x", "<i>x"},
      {"<i>x</i>", "<i>x</i>", "x"},
      {"x</i>", "x", "x"},
      {"<font color=\"red\">x</font>", "x", "x"},
      {"<b>A &amp; B</b>", "<b>A &amp; B</b>", "A & B"},
      {"<i>x", "<i>x</i>", "x"},
      {"<b><i>x</b>y", "<b><i>xy</i></b>", "xy"},
      {"< i >x</ i>", "<i>x</i>", "x"},
      {"<//b>x", "x", "x"},
      {"<I>x</I>", "x", "x"},
      {"<b class=\"c\">x</b>", "<b>x</b>", "x"},
      {"<>x< >", "x", "x"},
      {"a < b > c", "a <b> c</b>", "a  c"},
      {"a < b", "a &lt; b", "a < b"},
      {"a > b", "a &gt; b", "a > b"},
      {"a <b", "a &lt;b", "a <b"},
      {"R&D", "R&amp;D", "R&D"},
      {"&#10;", "&amp;#10;", "&#10;"},
      {"&#127;", "&amp;#127;", "&#127;"},
      {"&#x9F;", "&amp;#x9F;", "&#x9F;"},
      {"&#65;&#+65;&#x41;&#X41;&#x+41;", "AAAAA", "AAAAA"},
      {"&#xD800;", "&amp;#xD800;", "&#xD800;"},
      {"&#x110000;", "&amp;#x110000;", "&#x110000;"},
      {"&#4294967361;", "&amp;#4294967361;", "&#4294967361;"},
      {"&#;&#x;&#+;", "&amp;#;&amp;#x;&amp;#+;", "&#;&#x;&#+;"},
      {"&nbsp;&lrm;&rlm;&quot;&apos;", "\u00A0\u200E\u200F\"'", "\u00A0\u200E\u200F\"'"},
      {"&amp;lt;", "&amp;lt;", "&lt;"},
      {"&unknown;", "&amp;unknown;", "&unknown;"},
      {"&#0000000000065;", "A", "A"},  // 14 bytes between "&" and ";"
      {"&#00000000000065;", "&amp;#00000000000065;", "&#00000000000065;"},
      {"\u6f22&#x1F600;\u00e9", "\u6f22\U0001F600\u00e9", "\u6f22\U0001F600\u00e9"},
  };
  const TextBudget budget = test_budget();
  for (const Case& c : cases) {
    // True keeps the tags and escapes the text for a subtitle file; false gives bare text for the
    // plain format.
    EXPECT_EQ(clean_cue_text(c.text, true, kPath, budget).value(), c.markup) << c.text;
    EXPECT_EQ(clean_cue_text(c.text, false, kPath, budget).value(), c.plain) << c.text;
  }
}

TEST(Subtitle, NestedTagsCountAgainstTheDepthLimit) {
  TextBudget budget = test_budget();
  budget.engine_limits.max_output_depth = 2;
  // The "<u>" opens only after "</i>" has closed, so no more than two tags are open at once. The
  // limit is on open tags, not on their total.
  EXPECT_EQ(clean_cue_text("<b><i>x</i><u>y</u></b>", true, kPath, budget).value(),
            "<b><i>x</i><u>y</u></b>");
  const auto deep = clean_cue_text("<b><i><u>x", true, kPath, budget);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().detail, "text entry/depth limit exceeded");
  // Plain text opens no tags.
  EXPECT_EQ(clean_cue_text("<b><i><u>x", false, kPath, budget).value(), "x");
}

TEST(Subtitle, WrittenCuesParseBackUnchanged) {
  // The fixed seed gives the same cues on each run, so a failure can be repeated.
  std::mt19937 random(20261218);
  const TextBudget budget = test_budget();
  for (int round = 0; round < 300; ++round) {
    // Past 100 hours now and then: the hours get a third digit.
    const std::uint64_t max_ms = round % 10 == 0 ? 500'000'000 : 7'200'000;
    // Equality after the round trip holds only for text that cleaning leaves as it is: a generated
    // "x</i>" would come back as "x". The generator in the fixture has to keep to such text.
    const std::vector<Cue> cues = testing::generated_cues(random, max_ms);
    for (const SubtitleFormat format : {kSrt, kVtt}) {
      const std::string written = write_subtitles(cues, format, kPath, budget).value();
      const auto parsed = parse_subtitles(written, format, kPath, budget);
      ASSERT_TRUE(parsed.has_value()) << written;
      ASSERT_EQ(*parsed, cues) << written;
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
