// Canonical text of recognised words, its character map and span geometry.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/crash/panic.h"
#include "pii/canonical.h"

namespace quorvanta::pii {
namespace {

// Line and block default to 0, so words made without them fall into one line of one block.
PersonalDataToken word(std::string text, std::uint64_t id, double left, double top, double width, double height,
                       std::int64_t line = 0, std::int64_t block = 0) {
  return PersonalDataToken{std::move(text), id, ocr::quad_from_box(left, top, width, height), line, block};
}

// The index 7 comes back as the second value of each expected warning below.
PersonalDataPage page_of(std::vector<PersonalDataToken> tokens, std::uint64_t index = 7) {
  return PersonalDataPage{std::move(tokens), index};
}

TEST(CanonicalText, FoldsFullwidthAndOtherScriptDigitsWithTheirSourceRanges) {
  // ＡＢ１２ and Arabic-Indic ٣٤.
  const PersonalDataPage page = page_of({word("\uFF21\uFF22\uFF11\uFF12", 1, 0, 0, 40, 10),
                                         word("\u0663\u0664", 2, 50, 0, 20, 10)});
  const CanonicalText canonical = build_canonical_text(page, 1000);
  ASSERT_EQ(canonical.blocks.size(), 1u);
  EXPECT_TRUE(canonical.warnings.empty());
  const CanonicalBlock& block = canonical.blocks[0];
  EXPECT_EQ(block.text, "AB12 34");
  // An entry holds the start and end in the canonical text, the start and end in the word's own
  // text, and the word's id, all in bytes. The digit 1 is byte 2 to 3 of the block and comes from
  // bytes 6 to 9 of word 1. Offset 4 has no entry, because the joining space comes from no word.
  const std::vector<CharMapEntry> expected{{0, 1, 0, 3, 1}, {1, 2, 3, 6, 1}, {2, 3, 6, 9, 1},
                                           {3, 4, 9, 12, 1}, {5, 6, 0, 2, 2}, {6, 7, 2, 4, 2}};
  EXPECT_EQ(block.char_map, expected);
  ASSERT_EQ(block.token_spans.size(), 2u);
  EXPECT_EQ(block.token_spans[1].start, 5u);
  EXPECT_EQ(block.token_spans[1].end, 7u);
  // The lookup leads to the word as recognised; folding changes the block's text, not the word's.
  EXPECT_EQ(block.tokens_by_id.at(2)->text, "\u0663\u0664");
}

TEST(CanonicalText, FoldingTable) {
  // Most pairs sit on the edge of a folded range, with the next code point left unchanged.
  // Fullwidth forms lie 0xFEE0 above ASCII, so 0xFF5E gives 0x7E, the tilde. The mathematical
  // digits are runs of ten from 0x1D7CE: 0x1D7FF is 49 further on, and 49 modulo 10 is 9.
  const std::pair<char32_t, char32_t> cases[] = {
      {0xFF01, U'!'},  {0xFF5E, U'~'},  {0xFF5F, 0xFF5F}, {0x0660, U'0'},   {0x0669, U'9'},  {0x066A, 0x066A},
      {0x1D7CE, U'0'}, {0x1D7FF, U'9'}, {0x1E959, U'9'},  {0x1E95A, 0x1E95A}, {0x00A0, U' '}, {0x3000, U' '},
      {U'\t', U' '},   {0x2009, U' '},  {0x200B, 0x200B}, {0x2010, U'-'},   {0x2011, U'-'},  {0x2212, U'-'},
      {0x2013, 0x2013}, {U'a', U'a'},   {U'Q', U'Q'},     {0x00E9, 0x00E9},
  };
  // The unary plus turns the character into an integer, so a failure prints its hex code.
  for (const auto& [from, to] : cases) EXPECT_EQ(fold_canonical_character(from), to) << std::hex << +from;
}

TEST(CanonicalText, NoBreakSpaceAndMinusSignFoldInsideAWord) {
  const CanonicalText canonical = build_canonical_text(page_of({word("1\u00A02\u22123", 1, 0, 0, 40, 10)}), 100);
  ASSERT_EQ(canonical.blocks.size(), 1u);
  EXPECT_EQ(canonical.blocks[0].text, "1 2-3");
  // The no-break space takes two source bytes, so the minus sign starts at byte 4 and ends at 7,
  // while in the folded text it is the single byte 3.
  EXPECT_EQ(canonical.blocks[0].char_map[3], (CharMapEntry{3, 4, 4, 7, 1}));
}

TEST(CanonicalText, LinesAndBlocksJoinInKeyOrderWhateverTheTokenOrder) {
  const PersonalDataPage page = page_of({
      word("late", 5, 0, 100, 40, 10, /*line*/ 0, /*block*/ 9),
      word("second", 3, 0, 20, 40, 10, 4, 2),
      word("first", 1, 0, 0, 40, 10, 1, 2),
      word("again", 2, 50, 0, 40, 10, 1, 2),
      word("early", 4, 0, 50, 40, 10, 0, -3),
  });
  const CanonicalText canonical = build_canonical_text(page, 1000);
  ASSERT_EQ(canonical.blocks.size(), 3u);
  EXPECT_EQ(canonical.blocks[0].block_key, -3);
  EXPECT_EQ(canonical.blocks[0].text, "early");
  EXPECT_EQ(canonical.blocks[1].text, "first again\nsecond");
  EXPECT_EQ(canonical.blocks[2].text, "late");
  std::vector<std::uint64_t> order;
  // The block's word list must follow its text, not the page: the page gives 3, 1, 2 for this
  // block. Code that pairs words with their spans by index relies on this order.
  for (const PersonalDataToken* token : canonical.blocks[1].tokens) order.push_back(token->token_id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(CanonicalText, BudgetCutsTheWordsThatDoNotFit) {
  const PersonalDataPage page =
      page_of({word("abcd", 1, 0, 0, 40, 10), word("efgh", 2, 50, 0, 40, 10), word("ijkl", 3, 100, 0, 40, 10)});
  // The first two words and the space between them make 9 characters. The third would bring the
  // text to 14, so it is left out whole, and the page gets a warning while keeping the text that
  // did fit.
  const CanonicalText canonical = build_canonical_text(page, 10);
  ASSERT_EQ(canonical.blocks.size(), 1u);
  EXPECT_EQ(canonical.blocks[0].text, "abcd efgh");
  EXPECT_EQ(canonical.warnings, (std::vector<ScanWarning>{{ScanWarningTag::text_truncated, 7}}));
  // Characters, not bytes, are counted: four 3-byte characters fit in 5.
  const CanonicalText wide = build_canonical_text(page_of({word("\uFF21\uFF21\uFF21\uFF21", 1, 0, 0, 40, 10)}), 5);
  EXPECT_EQ(wide.blocks.at(0).text, "AAAA");
  EXPECT_TRUE(wide.warnings.empty());
  EXPECT_TRUE(build_canonical_text(page_of({}), 10).blocks.empty());
  EXPECT_TRUE(build_canonical_text(page_of({}), 10).warnings.empty());
}

TEST(CanonicalText, UnusableGeometryOrRepeatedIdsEmptyThePage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each word here is unusable for one reason: a coordinate that isn't finite, one beyond the
  // limit, or four points that enclose no area.
  PersonalDataToken with_nan = word("b", 2, 0, 0, 10, 10);
  with_nan.quad[2].x = nan;
  PersonalDataToken far = word("b", 2, 0, 0, 10, 10);
  far.quad[1].x = 2e9;
  PersonalDataToken infinite = word("b", 2, 0, 0, 10, 10);
  infinite.quad[3].y = std::numeric_limits<double>::infinity();
  PersonalDataToken collinear{"b", 2, {ocr::Point{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0, 0};
  PersonalDataToken point{"b", 2, {ocr::Point{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0, 0};
  // The good word "a" goes as well: one unusable word empties the whole page, so no partial text
  // is returned without its neighbours.
  for (const PersonalDataToken& bad : {with_nan, far, infinite, collinear, point}) {
    const CanonicalText canonical = build_canonical_text(page_of({word("a", 1, 0, 0, 10, 10), bad}), 100);
    EXPECT_TRUE(canonical.blocks.empty());
    EXPECT_EQ(canonical.warnings, (std::vector<ScanWarning>{{ScanWarningTag::invalid_geometry, 7}}));
  }
  // Map entries and span pieces name a word by its id alone, so with two words sharing an id they
  // couldn't be traced back to one of them.
  const CanonicalText repeated =
      build_canonical_text(page_of({word("a", 1, 0, 0, 10, 10), word("b", 1, 20, 0, 10, 10)}), 100);
  EXPECT_TRUE(repeated.blocks.empty());
  EXPECT_EQ(repeated.warnings, (std::vector<ScanWarning>{{ScanWarningTag::duplicate_token, 7}}));
  // A coordinate of exactly 1e9 is still usable.
  EXPECT_EQ(build_canonical_text(page_of({word("a", 1, 1e9 - 10, 0, 10, 10)}), 100).blocks.size(), 1u);
}

TEST(CanonicalText, TheFirstProblemInRecognitionOrderIsReported) {
  // A word's id is looked at before its geometry; words past the budget are
  // not looked at. Ids need not rise.
  PersonalDataToken collinear{"x", 0, {ocr::Point{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0, 0};
  // Makes the same zero-area word under a chosen id, so a case can combine bad geometry with a
  // fresh or a repeated id.
  const auto bad = [&](std::uint64_t id) {
    PersonalDataToken token = collinear;
    token.token_id = id;
    return token;
  };
  struct Case {
    const char* name;
    std::vector<PersonalDataToken> tokens;
    std::uint64_t budget;
    std::vector<ScanWarning> warnings;
    std::string text;  // of the only block, when there is one
  };
  // Each failing case expects a single warning, that of the first problem met. In the budget case
  // of 8, "abc def" takes 7 characters and a further word would need 9, so the scan stops before
  // it sees that id 5 repeats. The last case repeats 3 with 1 in between, which a comparison of
  // neighbouring ids alone would miss.
  const Case cases[] = {
      {"repeat before bad geometry", {word("a", 1, 0, 0, 10, 10), word("b", 1, 20, 0, 10, 10), bad(3)}, 100,
       {{ScanWarningTag::duplicate_token, 7}}, ""},
      {"bad geometry before a repeat", {word("a", 1, 0, 0, 10, 10), bad(2), word("b", 1, 20, 0, 10, 10)}, 100,
       {{ScanWarningTag::invalid_geometry, 7}}, ""},
      {"the repeat has bad geometry", {word("a", 1, 0, 0, 10, 10), bad(1)}, 100, {{ScanWarningTag::duplicate_token, 7}},
       ""},
      {"repeat after the budget", {word("abc", 5, 0, 0, 10, 10), word("def", 9, 20, 0, 10, 10), word("g", 5, 40, 0, 10, 10)},
       8, {{ScanWarningTag::text_truncated, 7}}, "abc def"},
      {"bad geometry after the budget", {word("abc", 5, 0, 0, 10, 10), bad(6)}, 4, {{ScanWarningTag::text_truncated, 7}},
       "abc"},
      {"falling ids", {word("c", 9, 0, 0, 10, 10), word("b", 5, 20, 0, 10, 10), word("a", 1, 40, 0, 10, 10)}, 100, {},
       "c b a"},
      {"falling ids with a repeat apart",
       {word("c", 3, 0, 0, 10, 10), word("b", 1, 20, 0, 10, 10), word("a", 3, 40, 0, 10, 10)}, 100,
       {{ScanWarningTag::duplicate_token, 7}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CanonicalText canonical = build_canonical_text(page_of(c.tokens), c.budget);
    EXPECT_EQ(canonical.warnings, c.warnings);
    // An empty expected text means that no block is left. Truncation is the one warning here that
    // still comes with text.
    if (c.text.empty()) {
      EXPECT_TRUE(canonical.blocks.empty());
    } else {
      ASSERT_EQ(canonical.blocks.size(), 1u);
      EXPECT_EQ(canonical.blocks[0].text, c.text);
    }
  }
}

TEST(CanonicalText, WordsInLineOrderGiveTheBlocksOfAnyOtherOrder) {
  // The same words recognised line by line and shuffled, with ASCII and other
  // characters, white space inside words included.
  const std::vector<PersonalDataToken> in_order{
      word("Ab\tc", 1, 0, 0, 40, 10, 1, 1),  word("\uFF21\u00A0x", 2, 50, 0, 40, 10, 1, 1),
      word("d\x01" "e", 3, 0, 20, 40, 10, 2, 1), word("\u0663-\u2212", 4, 50, 20, 40, 10, 2, 1),
      word("z", 5, 0, 60, 10, 10, 0, 4),      word("\xFFq\v", 6, 20, 60, 40, 10, 0, 4),
  };
  // Lines and blocks are mixed, but words of one line keep their relative order: 1 before 2, 3
  // before 4, 5 before 6. Equal results are therefore shown for that kind of shuffle, not for
  // words swapped inside a line.
  const std::vector<PersonalDataToken> shuffled{in_order[4], in_order[2], in_order[0], in_order[5], in_order[1],
                                                in_order[3]};
  // Both pages are named variables because the blocks hold pointers to the words in them; a
  // temporary page would be gone before the ids are read below.
  const PersonalDataPage in_order_page = page_of(in_order);
  const PersonalDataPage shuffled_page = page_of(shuffled);
  const CanonicalText expected = build_canonical_text(in_order_page, 100);
  const CanonicalText actual = build_canonical_text(shuffled_page, 100);
  ASSERT_EQ(expected.blocks.size(), 2u);
  EXPECT_EQ(expected.blocks[0].text, "Ab c A x\nd\x01" "e 3--");
  EXPECT_EQ(expected.blocks[1].text, "z \uFFFDq ");
  EXPECT_EQ(expected.blocks[0].char_map[2], (CharMapEntry{2, 3, 2, 3, 1}));  // the tab, as a space
  ASSERT_EQ(actual.blocks.size(), expected.blocks.size());
  for (std::size_t b = 0; b < expected.blocks.size(); ++b) {
    const CanonicalBlock& x = expected.blocks[b];
    const CanonicalBlock& y = actual.blocks[b];
    EXPECT_EQ(y.block_key, x.block_key);
    EXPECT_EQ(y.text, x.text);
    EXPECT_EQ(y.char_map, x.char_map);
    ASSERT_EQ(y.tokens.size(), x.tokens.size());
    for (std::size_t t = 0; t < x.tokens.size(); ++t) {
      // The two results point into different pages, so the words are matched by id and not by
      // pointer.
      EXPECT_EQ(y.tokens[t]->token_id, x.tokens[t]->token_id);
      EXPECT_EQ(y.token_spans[t].start, x.token_spans[t].start);
      EXPECT_EQ(y.token_spans[t].end, x.token_spans[t].end);
    }
  }
}

TEST(CanonicalText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const CanonicalText canonical = build_canonical_text(page_of({word("a\xFF\xE2\x82" "b", 1, 0, 0, 10, 10)}), 100);
  ASSERT_EQ(canonical.blocks.size(), 1u);
  EXPECT_EQ(canonical.blocks[0].text, "a\uFFFD\uFFFDb");
  // FF is replaced on its own, while E2 82, a three-byte sequence cut short, becomes one
  // replacement for both bytes. Each replacement takes three bytes in the block, hence 4 to 7
  // there stands for 2 to 4 in the word.
  const std::vector<CharMapEntry> expected{{0, 1, 0, 1, 1}, {1, 4, 1, 2, 1}, {4, 7, 2, 4, 1}, {7, 8, 4, 5, 1}};
  EXPECT_EQ(canonical.blocks[0].char_map, expected);
}

TEST(CanonicalTextSpans, PiecesPerTokenAndNothingForSeparators) {
  const PersonalDataPage page = page_of({word("ab\u00E9", 1, 0, 0, 30, 10), word("cd", 2, 40, 0, 20, 10, 0),
                                         word("ef", 3, 0, 20, 20, 10, 1)});
  const CanonicalText canonical = build_canonical_text(page, 100);
  const CanonicalBlock& block = canonical.blocks.at(0);
  ASSERT_EQ(block.text, "ab\u00E9 cd\nef");
  // The block is 10 bytes long: é fills 2 to 4, the space is at 4, "cd" is 5 to 7, the line feed
  // is at 7 and "ef" follows. The range 1 to 9 thus takes bytes 1 to 4 of word 1, all of word 2
  // and the first byte of word 3. Piece offsets count from the start of the word, not of the
  // block.
  EXPECT_EQ(canonical_span_pieces(block, 1, 9),
            (std::vector<SpanPiece>{{1, 4, 1}, {0, 2, 2}, {0, 1, 3}}));
  EXPECT_EQ(canonical_span_pieces(block, 2, 4), (std::vector<SpanPiece>{{2, 4, 1}}));
  EXPECT_TRUE(canonical_span_pieces(block, 5, 5).empty());
  EXPECT_TRUE(canonical_span_pieces(block, 4, 5).empty());  // the space between words
  EXPECT_TRUE(canonical_span_pieces(block, 7, 8).empty());  // the line feed
  // Offsets must fall on character boundaries, in order and within the text. A breach is a
  // caller's error and throws; it isn't rounded to the nearest character.
  EXPECT_THROW(canonical_span_pieces(block, 3, 5), core::Defect);  // inside é
  EXPECT_THROW(canonical_span_pieces(block, 5, 4), core::Defect);
  EXPECT_THROW(canonical_span_pieces(block, 0, 11), core::Defect);
  EXPECT_THROW(span_wraps_cleanly(block, 0, 3), core::Defect);
}

TEST(CanonicalTextSpans, TheWordsOfASpanAreThoseOfItsPieces) {
  // Every range between character boundaries, over words with several bytes
  // a character, empty words and line breaks.
  const PersonalDataPage page = page_of({
      word("ab", 1, 0, 0, 20, 10, 0), word("", 2, 30, 0, 10, 10, 0), word("\uFF11\u00E9", 3, 50, 0, 20, 10, 0),
      word("", 4, 0, 20, 10, 10, 1), word("c", 5, 20, 20, 10, 10, 1), word("d\u0663", 6, 40, 20, 20, 10, 2),
      word("", 7, 70, 20, 10, 10, 2),
  });
  const CanonicalText canonical = build_canonical_text(page, 100);
  ASSERT_EQ(canonical.blocks.size(), 1u);
  const CanonicalBlock& block = canonical.blocks[0];
  // Bytes of the form 10xxxxxx continue a character and are skipped. The text's size is added as
  // well, since it is a valid end and, for an empty range, a valid start.
  std::vector<std::uint64_t> boundaries;
  for (std::uint64_t i = 0; i <= block.text.size(); ++i) {
    if (i == block.text.size() || (static_cast<unsigned char>(block.text[i]) & 0xC0) != 0x80) boundaries.push_back(i);
  }
  // Counts the words compared, so that the check after the loops fails if both ways of listing
  // them merely agree on being empty.
  std::size_t covered = 0;
  for (std::uint64_t start : boundaries) {
    for (std::uint64_t end : boundaries) {
      if (end < start) continue;
      std::vector<std::uint64_t> from_pieces;
      for (const SpanPiece& piece : canonical_span_pieces(block, start, end)) {
        // Consecutive pieces of one word are counted once, to compare words with words.
        if (from_pieces.empty() || from_pieces.back() != piece.token_id) from_pieces.push_back(piece.token_id);
      }
      std::vector<std::uint64_t> from_tokens;
      // The result is a half-open range of indexes into the block's words. It can take in empty
      // words, which have no characters and so no pieces; they are filtered out before the
      // comparison.
      const auto [first, last] = canonical_span_tokens(block, start, end);
      for (std::size_t i = first; i < last; ++i) {
        if (block.token_spans[i].start < block.token_spans[i].end) from_tokens.push_back(block.tokens[i]->token_id);
      }
      EXPECT_EQ(from_tokens, from_pieces) << start << "-" << end;
      covered += from_tokens.size();
    }
  }
  EXPECT_GT(covered, 100u);
  // The empty second word leaves its two separators side by side. That puts 1 at byte 4 and é at 5
  // to 7, so offset 6 below falls inside a character.
  EXPECT_EQ(block.text.substr(0, 7), "ab  1\u00E9");
  EXPECT_THROW(canonical_span_tokens(block, 6, 7), core::Defect);  // inside é
  EXPECT_THROW(canonical_span_tokens(block, 3, 2), core::Defect);
}

TEST(CanonicalTextSpans, WrapsCleanlyWithinOneAndAHalfWordHeights) {
  // The edges are the outermost ones among the block's words, which is why some cases have an
  // extra wide word. In the last case "bbb" ends at 110 + 159 = 269 and the right edge is 300: 31
  // pixels, one too many. In the indented case "ccc" starts 40 pixels in.
  struct Case {
    const char* what;
    std::vector<PersonalDataToken> tokens;
    bool wraps;
  };
  // Word height 20: the limit is 30 pixels from either edge.
  const std::vector<Case> cases = {
      {"first line runs to the edge",
       {word("aaa", 1, 0, 0, 100, 20), word("bbb", 2, 110, 0, 190, 20), word("ccc", 3, 0, 30, 80, 20, 1)},
       true},
      {"first line stops short",
       {word("bbb", 2, 0, 0, 100, 20), word("ccc", 3, 0, 30, 80, 20, 1), word("ddd", 4, 90, 30, 210, 20, 1)},
       false},
      {"next line indented",
       {word("aaa", 1, 0, 0, 100, 20), word("bbb", 2, 110, 0, 190, 20), word("ccc", 3, 40, 30, 80, 20, 1)},
       false},
      {"first line ends 31 pixels short",
       {word("aaa", 1, 0, 0, 100, 20), word("bbb", 2, 110, 0, 159, 20), word("ccc", 3, 0, 30, 80, 20, 1),
        word("x", 4, 0, 60, 300, 20, 2)},
       false},
  };
  for (const Case& c : cases) {
    const PersonalDataPage page = page_of(c.tokens);  // blocks point into it
    const CanonicalText canonical = build_canonical_text(page, 100);
    const CanonicalBlock& block = canonical.blocks.at(0);
    // The span runs from "bbb" over the line break to the end of "ccc", so the end of the first
    // line and the start of the next both count.
    const std::size_t b = block.text.find("bbb");
    const std::size_t ccc = block.text.find("ccc");
    EXPECT_EQ(span_wraps_cleanly(block, b, ccc + 3), c.wraps) << c.what;
  }
  const PersonalDataPage margin_page =
      page_of({word("aaa", 1, 0, 0, 100, 20), word("bbb", 2, 110, 0, 160, 20), word("ccc", 3, 30, 30, 80, 20, 1),
               word("x", 4, 0, 60, 300, 20, 2)});
  const CanonicalText margin = build_canonical_text(margin_page, 100);
  // "bbb" ends at 270 against an edge of 300, and "ccc" starts at 30 against 0. The limit itself
  // is still allowed.
  EXPECT_TRUE(span_wraps_cleanly(margin.blocks[0], 4, 11)) << "exactly 1.5 word heights on both sides";

  // The line feed is byte 3 here, so a span from 3 starts on the break and one ending at 4 stops
  // right after it.
  const PersonalDataPage plain_page = page_of({word("aaa", 1, 0, 0, 100, 20), word("ccc", 3, 0, 30, 80, 20, 1)});
  const CanonicalText plain = build_canonical_text(plain_page, 100);
  const CanonicalBlock& block = plain.blocks[0];
  EXPECT_TRUE(span_wraps_cleanly(block, 0, 3));   // no break
  EXPECT_FALSE(span_wraps_cleanly(block, 3, 7));  // nothing before the break
  EXPECT_FALSE(span_wraps_cleanly(block, 0, 4));  // nothing after it
}

TEST(CanonicalTextGeometry, ConvexHulls) {
  using P = ocr::Point;
  // Points on one line collapse to the two outer ones.
  EXPECT_EQ(convex_hull({P{0, 0}, P{2, 2}, P{1, 1}}), (Polygon{P{0, 0}, P{2, 2}}));
  const Polygon square = convex_hull({P{0, 0}, P{1, 1}, P{0, 1}, P{1, 0}, P{1, 1}});
  EXPECT_EQ(square.size(), 4u);
  // Looks each corner up instead of comparing lists, so this check doesn't depend on where the
  // hull starts or which way it turns.
  for (const P& corner : {P{0, 0}, P{1, 0}, P{1, 1}, P{0, 1}}) {
    EXPECT_NE(std::find(square.begin(), square.end(), corner), square.end());
  }
  EXPECT_EQ(convex_hull({P{0, 0}, P{4, 0}, P{2, 0}, P{2, 3}, P{2, 1}}).size(), 3u);  // collinear and inner dropped
  EXPECT_EQ(convex_hull({P{3, 3}, P{3, 3}}), (Polygon{P{3, 3}}));
  EXPECT_TRUE(convex_hull({}).empty());
  // Points sort in the IEEE total order: -0 before +0 (equal points keep the
  // first), a negative NaN first of all, a positive one last.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Polygon zeros = convex_hull({P{0.0, 1}, P{-0.0, 1}});
  ASSERT_EQ(zeros.size(), 1u);
  // The two zeros compare equal, so the sign bit is the way to see which of them was kept.
  EXPECT_TRUE(std::signbit(zeros[0].x));
  const Polygon low = convex_hull({P{-1e300, 0}, P{-nan, 0}});
  ASSERT_EQ(low.size(), 2u);
  EXPECT_TRUE(std::isnan(low[0].x) && std::signbit(low[0].x));
  const Polygon high = convex_hull({P{nan, 0}, P{std::numeric_limits<double>::infinity(), 0}});
  ASSERT_EQ(high.size(), 2u);
  EXPECT_TRUE(std::isnan(high[1].x) && !std::signbit(high[1].x));
  const Polygon by_y = convex_hull({P{2, 0.0}, P{2, -0.0}, P{2, -nan}});
  ASSERT_EQ(by_y.size(), 2u);  // the zeros are one point
  EXPECT_TRUE(std::isnan(by_y[0].y));
  EXPECT_TRUE(std::signbit(by_y[1].y));
}

TEST(CanonicalTextGeometry, FourPointsMakeTheHullOfAnyLongerList) {
  // A quad's four points are sorted another way than longer lists; a copy of
  // one point, which the hull drops, sends the same points the other way.
  using P = ocr::Point;
  // Coordinates are compared as bit patterns: ordinary equality would accept -0 for +0 and hide a
  // difference in which equal point was kept.
  const auto bits = [](const Polygon& polygon) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const P& p : polygon) out.emplace_back(std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y));
    return out;
  };
  // The quads cover what the two sorts could treat differently: corners in and out of order,
  // points on one line, a single point four times, zeros of both signs, a repeated corner and very
  // small distances.
  const std::vector<std::array<P, 4>> quads{
      {P{0, 0}, P{10, 0}, P{10, 5}, P{0, 5}},     {P{10, 5}, P{0, 0}, P{0, 5}, P{10, 0}},
      {P{3, 1}, P{1, 3}, P{-1, 1}, P{1, -1}},     {P{0, 0}, P{1, 1}, P{2, 2}, P{3, 3}},
      {P{5, 5}, P{5, 5}, P{5, 5}, P{5, 5}},       {P{-0.0, 0}, P{0.0, 0}, P{0, 1}, P{1, 0}},
      {P{0, -0.0}, P{1, 0.0}, P{1, -0.0}, P{0, 0.0}}, {P{2, 2}, P{2, 2}, P{0, 4}, P{4, 0}},
      {P{1e-300, 0}, P{0, 1e-300}, P{0, 0}, P{1e-300, 1e-300}}, {P{0.1, 0.2}, P{0.3, 0.1}, P{0.2, 0.7}, P{0.1, 0.2}},
  };
  for (const auto& quad : quads) {
    // Each of the four points takes its turn as the extra copy, since the place of a duplicate
    // could affect which of two equal points is kept.
    for (std::size_t copy = 0; copy < 4; ++copy) {
      std::vector<P> five(quad.begin(), quad.end());
      five.push_back(quad[copy]);
      EXPECT_EQ(bits(convex_hull({quad.begin(), quad.end()})), bits(convex_hull(five)))
          << quad[0].x << "," << quad[0].y << " copy " << copy;
    }
  }
}

TEST(CanonicalTextGeometry, PaddedPolygonsLieOnWholePixels) {
  // Heights 10 and 30: the median is 20, the padding 3.
  const PersonalDataToken a = word("a", 1, 10.2, 20.5, 40.5, 10);
  const PersonalDataToken b = word("b", 2, 100, 0, 10, 30);
  const std::vector<const PersonalDataToken*> tokens{&a, &b};
  const std::vector<Polygon> polygons = padded_token_polygons(tokens);
  ASSERT_EQ(polygons.size(), 2u);
  // Word a spans 10.2 to 50.7 across and 20.5 to 30.5 down. With 3 added on each side that is 7.2
  // to 53.7 and 17.5 to 33.5, and rounding outwards gives 7 to 54 and 17 to 34. Rounding to the
  // nearest pixel could cut into the padding. The expected corners go through the hull as well, so
  // that start and direction match.
  const Polygon expected_a = convex_hull({{7, 17}, {54, 17}, {54, 34}, {7, 34}});
  EXPECT_EQ(polygons[0], expected_a);
  for (const Polygon& polygon : polygons) {
    for (const ocr::Point& p : polygon) {
      EXPECT_EQ(p.x, std::floor(p.x));
      EXPECT_EQ(p.y, std::floor(p.y));
    }
  }
  // No words means no heights to take a median of, and the result is empty.
  EXPECT_TRUE(padded_token_polygons({}).empty());
}

TEST(CanonicalTextGeometry, PieceLowerBoundOrdersByTokenGroupThenRange) {
  // Words missing from this list form one group ahead of the others; here that is word 1, at index
  // 0. The pieces of word 4 follow at 1 and 2 and that of word 9 at 3. The pieces must already be
  // in this order for a lower bound to make sense.
  const std::vector<std::uint64_t> span_ids{4, 9};
  const std::vector<SpanPiece> pieces{{0, 2, 1}, {0, 2, 4}, {5, 7, 4}, {1, 3, 9}};
  struct Case {
    SpanPiece piece;
    std::size_t index;
  };
  // The result is where the piece would be inserted, so it can equal the number of pieces, as for
  // 4 to 5 of word 9. A piece starting at 2, where the one from 0 to 2 ends, gets that piece's own
  // index 1, not the one after it. In the absent group the range decides and not the id, which
  // puts 0 to 1 of word 2 at index 0.
  const Case cases[] = {
      {{3, 4, 4}, 2},  // between the two pieces of token 4
      {{2, 4, 4}, 1},  // touches the first piece of token 4: placed at it for merging
      {{8, 9, 4}, 3},  // after the pieces of token 4, before token 9
      {{0, 1, 9}, 3},  // before the piece of token 9
      {{4, 5, 9}, 4},
      {{3, 4, 2}, 1},  // absent token: among the absent group, by range
      {{0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(piece_lower_bound(pieces, c.piece, span_ids), c.index) << c.piece.token_id << " " << c.piece.source_start;
  }
}

}  // namespace
}  // namespace quorvanta::pii
