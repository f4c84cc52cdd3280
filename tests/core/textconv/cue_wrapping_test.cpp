/*
 * Checks how text is cut into cue lines of at most 84 units, where a narrow character counts 2 and
 * a wide one 5. The wrapper returns lines that pair a text with a flag: true when the line starts
 * a new word or input line, false when it goes on directly from the one before. Joining relies on
 * that flag to put back a space or nothing. The tests go from whole texts down to the parts used
 * for them: widths, the marks that may not begin a line, and the single step that closes a line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/textconv/cue_wrap.h"
#include "textconv_fixture.h"

namespace quorvanta::core {
namespace {

using testing::repeat;
using testing::test_budget;

const std::filesystem::path kPath = "/in/notes.txt";

const std::string kIdeograph = "\u6f22";

TEST(CueWrapping, BreaksLinesAtEightyFourUnits) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<CueLine> lines;
  };
  // Four such words with their spaces are 35 characters or 70 units; a fifth would make 88, so ten
  // words fall into lines of four, four and two.
  const std::string word = "abcdefgh";
  const std::string four = word + " " + word + " " + word + " " + word;
  // Sixteen ideographs take 80 units and a seventeenth would make 85, which is why they break at
  // 16. A protected closing mark may still hang over the edge, but a run of three is not protected
  // and moves down whole. Since "-->" separates the times in subtitle files, it must not survive
  // in the text, and "--->" keeps its first hyphen.
  const Case cases[] = {
      {"a word longer than a line", repeat("a", 100),
       {{repeat("a", 42), true}, {repeat("a", 42), false}, {repeat("a", 16), false}}},
      {"ten words", repeat(word + " ", 9) + word,
       {{four, true}, {four, true}, {word + " " + word, true}}},
      {"unspaced ideographs", repeat(kIdeograph, 20),
       {{repeat(kIdeograph, 16), true}, {repeat(kIdeograph, 4), false}}},
      {"a full stop may not begin a line", repeat(kIdeograph, 16) + "\u3002",
       {{repeat(kIdeograph, 16) + "\u3002", true}}},
      {"three no-start marks are not protected", repeat(kIdeograph, 16) + "\u3002\u300D\u300D",
       {{repeat(kIdeograph, 16), true}, {"\u3002\u300D\u300D", false}}},
      {"an opening bracket moves to the next line",
       repeat(kIdeograph, 15) + "\u300C" + repeat(kIdeograph, 5),
       {{repeat(kIdeograph, 15), true}, {"\u300C" + repeat(kIdeograph, 5), false}}},
      {"a comma after a wide character hangs", repeat("a", 39) + kIdeograph + ",",
       {{repeat("a", 39) + kIdeograph + ",", true}}},
      {"a comma after a letter begins the next line", repeat("a", 42) + ",",
       {{repeat("a", 42), true}, {",", false}}},
      {"a bracket word carries its space", repeat("a", 38) + " \u300C bb",
       {{repeat("a", 38), true}, {"\u300C bb", true}}},
      {"the timing arrow is replaced", "a-->b --->c", {{"a\u2192b -\u2192c", true}}},
      {"each input line starts a line", "one  two\n\n three\r\n",
       {{"one two", true}, {"three", true}}},
      {"empty", "", {}},
      {"only white space", " \n\t\u3000\n", {}},
  };
  const TextBudget budget = test_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = wrap_cue_text(c.text, kPath, budget);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines);
  }
}

// Hanging marks are the exception to the limit: 16 * 5 + 5 and 39 * 2 + 5 + 2 both come to 85.
TEST(CueWrapping, HangingLinesReachEightyFiveUnits) {
  const TextBudget budget = test_budget();
  for (const std::string& text :
       {repeat(kIdeograph, 16) + "\u3002", repeat("a", 39) + kIdeograph + ","}) {
    const auto lines = wrap_cue_text(text, kPath, budget).value();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(cue_text_width(lines[0].text), 85u);
  }
}

TEST(CueWrapping, JoinsLinesBackWithLineFeedsOrSpaces) {
  // The false flag on "ee" marks the rest of a split word, so joining with spaces gives "three"
  // and not "thr ee". Line feeds ignore the flag.
  const std::vector<CueLine> lines = {{"one two", true}, {"thr", true}, {"ee", false}};
  EXPECT_EQ(join_cue_lines(lines, CueLineJoin::LineFeeds), "one two\nthr\nee");
  EXPECT_EQ(join_cue_lines(lines, CueLineJoin::Spaces), "one two three");
  EXPECT_EQ(join_cue_lines({}, CueLineJoin::Spaces), "");
}

TEST(CueWrapping, MeasuresWideCharactersAtFiveUnits) {
  EXPECT_EQ(cue_text_width(""), 0u);
  // Width counts characters and not bytes: the accented letter is two bytes in UTF-8 but still 2
  // units.
  EXPECT_EQ(cue_text_width("a \u00e9"), 6u);
  EXPECT_EQ(cue_text_width("a" + kIdeograph), 7u);
  // Most pairs sit on either side of a range's edge, so a bound that is off by one shows up.
  const std::pair<char32_t, bool> edges[] = {
      {0x10FF, false}, {0x1100, true},  {0x11FF, true},   {0x1200, false},  {0x30FF, true},
      {0x3100, false}, {0x3130, true},  {0xD7FF, true},   {0xE000, false},  {0xFF00, false},
      {0xFF01, true},  {0xFF60, true},  {0xFF61, false},  {0xFFE6, true},   {0xFFE7, false},
      {0x1AFF0, true}, {0x1B16F, true}, {0x2A6DF, true},  {0x2A6E0, false}, {0x2A700, true},
      {0x2EE5F, true}, {0x30000, true}, {0x3347F, true},  {0x33480, false},
  };
  for (const auto& [c, wide] : edges) {
    // The cast is needed because C++20 deletes the stream operator for char32_t.
    EXPECT_EQ(is_wide_char(c), wide) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(CueWrapping, ProtectsShortRunsOfNoStartMarks) {
  struct Case {
    std::string word;
    std::vector<ByteSpan> spans;
  };
  // Spans are byte offsets with the end excluded, and the ideograph takes bytes 0 to 2, so the
  // mark after it is {3, 6}. An ASCII comma counts after a wide character but not after "a". A run
  // of three marks yields no span, though the shorter run before it does.
  const Case cases[] = {
      {kIdeograph + "\u3002", {{3, 6}}},
      {kIdeograph + ",", {{3, 4}}},
      {"a,", {}},
      {"\u3001a", {{0, 3}}},
      {kIdeograph + ",)" + kIdeograph + "\u3002\u300D\u300D", {{3, 5}}},
      {"\u30FC\u30FCx\u3063", {{0, 6}, {7, 10}}},
      {kIdeograph + "\u3002" + "." + kIdeograph, {{3, 7}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(no_start_spans(c.word), c.spans) << c.word;
  }
}

TEST(CueWrapping, BreakingKeepsOpeningBracketsForTheNextLine) {
  std::vector<CueLine> lines;
  std::string current = "abc \u300C\u300E";
  bool flag = false;
  // The result is the width carried to the next line: two brackets at 5 units and the added space
  // at 2 make 12. The closed line takes the flag's old value, and the flag is then set for the
  // next line.
  EXPECT_EQ(break_cue_line(lines, current, flag, true), 12u);
  EXPECT_EQ(lines, (std::vector<CueLine>{{"abc", false}}));
  EXPECT_EQ(current, "\u300C\u300E ");
  EXPECT_TRUE(flag);  // a space stood before the brackets

  // Only brackets: nothing to close, the space is added.
  current = "\u300C\u300E";
  EXPECT_EQ(break_cue_line(lines, current, flag, true), 12u);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(current, "\u300C\u300E ");
  EXPECT_TRUE(flag);

  current = "abc";
  flag = true;
  // Nothing is carried and no space is added, so the width is 0 and the flag turns false: what
  // follows goes on from "abc" without a gap.
  EXPECT_EQ(break_cue_line(lines, current, flag, false), 0u);
  EXPECT_EQ(lines.back(), (CueLine{"abc", true}));
  EXPECT_EQ(current, "");
  EXPECT_FALSE(flag);
}

TEST(CueWrapping, ALineOfOpeningBracketsNeverBreaks) {
  // No break point exists in a run of brackets: it stays one line, and the
  // wrapper finds that without rescanning the run for every character.
  const std::string brackets = repeat("\u300C", 200'000);
  const auto lines = wrap_cue_text("ab " + brackets + "\n" + brackets + " x", kPath, test_budget());
  ASSERT_TRUE(lines.has_value());
  // The space after the second run stays on the bracket line, so "x" is flagged false and joining
  // does not add a second space.
  EXPECT_EQ(*lines, (std::vector<CueLine>{
                        {"ab", true}, {brackets, true}, {brackets + " ", true}, {"x", false}}));
}

TEST(CueWrapping, StopsOnCancellation) {
  const TextBudget budget = test_budget();
  request_cancel(budget.cancellation);
  const auto lines = wrap_cue_text("a b", kPath, budget);
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error().kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvanta::core
