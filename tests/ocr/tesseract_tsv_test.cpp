// Reading tesseract's word table: every rule with its outcome.
#include <gtest/gtest.h>

#include <string>

#include "ocr/tesseract_tsv.h"

namespace quorvanta::ocr {
namespace {

// Feeds hand-written tables to the parser and checks the page or the error that comes back. Tables
// are put together from the header line and generated rows, with a shared prelude for cases that
// need a block and a line in place. The parser also receives a partly filled page, whose settings
// it keeps and whose blocks it rebuilds from the rows. Failures fall into two kinds: an invalid
// row, reported with its line number, and an exceeded resource limit.
const std::string kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// The 200 by 100 raster is the frame that boxes are checked against. The page index and the
// warning are set so that a test can see them carried through.
OcrPage skeleton() {
  OcrPage page;
  page.page_index = 2;
  page.raster_width = 200;
  page.raster_height = 100;
  page.dpi = 300;
  page.requested_languages = {"eng"};
  page.warnings = {"probe note"};
  page.blocks = {Block{}};  // discarded by the parser
  return page;
}

// Paragraph and word number come last in the arguments so that they can be left out, though the
// table has them earlier. row(5, 1, 1, 10, 10, 30, 20, "90", "x", 1, 1) gives the fields 5, 1, 1,
// 1, 1, 1, 10, 10, 30, 20, 90, x, with the page number fixed at 1.
std::string row(int level, int block, int line, int left, int top, int width, int height, std::string_view conf,
                std::string_view text = "", int par = 1, int word = 0) {
  return std::to_string(level) + "\t1\t" + std::to_string(block) + "\t" + std::to_string(par) + "\t" +
         std::to_string(line) + "\t" + std::to_string(word) + "\t" + std::to_string(left) + "\t" +
         std::to_string(top) + "\t" + std::to_string(width) + "\t" + std::to_string(height) + "\t" +
         std::string(conf) + "\t" + std::string(text) + "\n";
}

// A page, block 1 and line 1 of block 1; words go after it.
std::string prelude() {
  return kHeader + row(1, 0, 0, 0, 0, 200, 100, "-1") + row(2, 1, 0, 10, 10, 100, 40, "-1") +
         row(3, 1, 0, 10, 10, 100, 40, "-1") + row(4, 1, 1, 10, 10, 100, 20, "-1");
}

TEST(TesseractTsvTest, BuildsBlocksLinesAndTokens) {
  const std::string text = prelude() + row(5, 1, 1, 10, 10, 30, 20, "95.5", "Hello", 1, 1) +
                           row(5, 1, 1, 45, 10, 40, 20, "90", "world", 1, 2);
  auto page = parse_tesseract_tsv(text, skeleton());
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->outcome, OcrOutcome::complete);
  EXPECT_EQ(page->warnings, std::vector<std::string>{"probe note"});
  EXPECT_EQ(page->page_index, 2U);
  ASSERT_EQ(page->blocks.size(), 1U);
  // Block and line boxes come from their own rows, not from the words: the words end at 45 + 40 =
  // 85, while both boxes reach 110.
  EXPECT_EQ(page->blocks[0].quad, quad_from_box(10, 10, 100, 40));
  ASSERT_EQ(page->blocks[0].lines.size(), 1U);
  const Line& line = page->blocks[0].lines[0];
  EXPECT_EQ(line.text, "Hello world");
  EXPECT_EQ(line.quad, quad_from_box(10, 10, 100, 20));
  EXPECT_EQ(line.direction, LineDirection::unknown);
  EXPECT_FALSE(line.confidence) << "a line with two words has no confidence";
  ASSERT_EQ(line.tokens.size(), 2U);
  EXPECT_EQ(line.tokens[1], (Token{"world", quad_from_box(45, 10, 40, 20), BoxPrecision::word}));
  EXPECT_EQ(line.tokens[0].quad[2], (Point{40, 30}));
}

TEST(TesseractTsvTest, LineConfidenceOnlyForOneNonNegativeWord) {
  struct Case {
    std::string_view conf;
    std::optional<double> wanted;
  };
  // -1 stands for no confidence and yields an empty value, while 0 is a real one. A leading plus
  // and an exponent are read as numbers, so "1e1" gives 10.
  for (const Case& c : {Case{"95.5", 95.5}, Case{"-1", std::nullopt}, Case{"100", 100.0}, Case{"0", 0.0},
                        Case{"+7", 7.0}, Case{"1e1", 10.0}}) {
    auto page = parse_tesseract_tsv(prelude() + row(5, 1, 1, 10, 10, 30, 20, c.conf, "One", 1, 1), skeleton());
    ASSERT_TRUE(page) << c.conf;
    const auto& confidence = page->blocks[0].lines[0].confidence;
    ASSERT_EQ(confidence.has_value(), c.wanted.has_value()) << c.conf;
    if (confidence) {
      EXPECT_EQ(confidence->raw, *c.wanted);
      EXPECT_EQ(confidence->scale, "tesseract_word_0_100");
    }
  }
}

TEST(TesseractTsvTest, EmptyResultsAndLineEndings) {
  struct Case {
    std::string text;
    OcrOutcome outcome;
  };
  std::string crlf = prelude() + row(5, 1, 1, 10, 10, 30, 20, "90", "Hi", 1, 1);
  // After the insert the newline sits at at + 1, so the search resumes at at + 2; starting earlier
  // would find the same newline again and never end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  const Case cases[] = {
      {kHeader, OcrOutcome::no_text_detected},
      {kHeader.substr(0, kHeader.size() - 1), OcrOutcome::no_text_detected},
      {prelude(), OcrOutcome::no_text_detected},  // a block whose only line has no text disappears
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "90", "", 1, 1), OcrOutcome::no_text_detected},
      {crlf, OcrOutcome::complete},
  };
  for (const Case& c : cases) {
    auto page = parse_tesseract_tsv(c.text, skeleton());
    ASSERT_TRUE(page) << c.text;
    EXPECT_EQ(page->outcome, c.outcome) << c.text;
    EXPECT_EQ(page->blocks.empty(), c.outcome == OcrOutcome::no_text_detected);
  }
  auto crlf_page = parse_tesseract_tsv(crlf, skeleton());
  EXPECT_EQ(crlf_page->blocks[0].lines[0].text, "Hi");
}

TEST(TesseractTsvTest, WordTextKeepsTabsAndCjkJoinsWithoutSpaces) {
  // Text is the twelfth and last field, so a tab past the eleventh belongs to the word.
  auto tabbed = parse_tesseract_tsv(prelude() + row(5, 1, 1, 10, 10, 30, 20, "90", "a\tb", 1, 1), skeleton());
  ASSERT_TRUE(tabbed);
  EXPECT_EQ(tabbed->blocks[0].lines[0].tokens[0].text, "a\tb");

  struct Case {
    std::string_view first;
    std::string_view second;
    std::string_view joined;
  };
  // One CJK neighbour is enough to drop the space, on either side. Hangul and full-width Latin
  // letters count as such too, and so does a character outside the basic plane, which takes four
  // bytes in UTF-8.
  const Case cases[] = {
      {"日本", "語です", "日本語です"},
      {"中文", "Latin", "中文Latin"},
      {"Latin", "한국", "Latin한국"},
      {"two", "words", "two words"},
      {"ｆｕｌｌ", "x", "ｆｕｌｌx"},
      {"𠀀", "x", "𠀀x"},
  };
  for (const Case& c : cases) {
    const std::string text = prelude() + row(5, 1, 1, 10, 10, 30, 20, "90", c.first, 1, 1) +
                             row(5, 1, 1, 50, 10, 30, 20, "90", c.second, 1, 2);
    auto page = parse_tesseract_tsv(text, skeleton());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->blocks[0].lines[0].text, c.joined);
  }
}

TEST(TesseractTsvTest, InvalidRowsNameTheirLine) {
  std::string missing_column = kHeader;
  missing_column.replace(missing_column.find("\tconf"), 5, "");
  struct Case {
    std::string text;
    std::uint64_t line;
  };
  // Lines are counted from 1 with the header as the first, and an empty input fails there too. The
  // box cases pass the raster by one: 171 + 30 = 201 and 81 + 20 = 101. 4294967296 is one more
  // than 32 unsigned bits hold, and a left edge of 4294967295 plus a width of 1 would wrap to 0 in
  // 32 bits and look like a box inside the raster.
  const Case cases[] = {
      {"", 1},
      {missing_column, 1},
      {"LEVEL" + kHeader.substr(5), 1},
      {kHeader + "1\t1\t0\t0\t0\t0\t0\t0\t10\t10\t-1\n", 2},  // eleven fields
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "100.01", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "NaN", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "inf", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "-2", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 10, 10, 30, 20, "0x10", "x", 1, 1), 6},
      {prelude() + row(5, 1, 1, 171, 10, 30, 20, "90", "x", 1, 1), 6},  // one pixel past the width
      {prelude() + row(5, 1, 1, 10, 81, 30, 20, "90", "x", 1, 1), 6},   // one pixel past the height
      {prelude() + row(6, 1, 1, 10, 10, 30, 20, "90", "x", 1, 1), 6},
      {prelude() + row(0, 1, 1, 10, 10, 30, 20, "90", "x", 1, 1), 6},
      {prelude() + row(2, 1, 0, 10, 10, 30, 20, "-1"), 6},  // the same block twice
      {prelude() + row(4, 1, 1, 10, 10, 30, 20, "-1"), 6},  // the same line twice
      {prelude() + row(4, 9, 1, 10, 10, 30, 20, "-1"), 6},  // a line of an unknown block
      {prelude() + row(5, 1, 2, 10, 10, 30, 20, "90", "x", 1, 1), 6},  // a word before its line
      {kHeader + "1\t+\t0\t0\t0\t0\t0\t0\t10\t10\t-1\t\n", 2},
      {kHeader + "1\t-0\t0\t0\t0\t0\t0\t0\t10\t10\t-1\t\n", 2},
      {kHeader + "1\t4294967296\t0\t0\t0\t0\t0\t0\t10\t10\t-1\t\n", 2},
      {kHeader + "1\t1\t0\t0\t0\t0\t4294967295\t0\t1\t10\t-1\t\n", 2},  // left + width overflows
  };
  for (const Case& c : cases) {
    auto page = parse_tesseract_tsv(c.text, skeleton());
    ASSERT_FALSE(page) << c.text;
    EXPECT_EQ(page.error().kind, TsvError::Kind::invalid_row) << c.text;
    EXPECT_EQ(page.error().text(), "parse OCR TSV: invalid row " + std::to_string(c.line)) << c.text;
  }
  auto edge = parse_tesseract_tsv(prelude() + row(5, 1, 1, 170, 80, 30, 20, "+90", "x", 1, 1), skeleton());
  EXPECT_TRUE(edge) << "a box reaching exactly the raster's edge is inside it";
  auto plus = parse_tesseract_tsv(kHeader + "+1\t+1\t0\t0\t0\t0\t0\t0\t10\t10\t-1\t\n", skeleton());
  EXPECT_TRUE(plus);
}

TEST(TesseractTsvTest, ResourceLimits) {
  std::string rows = kHeader;
  const std::string page_row = row(1, 0, 0, 0, 0, 1, 1, "-1");
  rows.reserve(kHeader.size() + page_row.size() * 100001);
  // Page rows may repeat, unlike block and line rows, so the count limit can be reached without
  // breaking another rule.
  for (int i = 0; i < 100000; ++i) rows += page_row;
  EXPECT_TRUE(parse_tesseract_tsv(rows, skeleton())) << "100,000 rows are allowed";
  rows += page_row;
  auto too_many = parse_tesseract_tsv(rows, skeleton());
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text(), "parse OCR TSV: resource limit exceeded");

  std::string long_row = kHeader + "1\t1\t0\t0\t0\t0\t0\t0\t1\t1\t-1\t";
  // The limit covers the row without its line feed. The fields before the text take 23 bytes, so
  // 65,513 letters fill the row to 65,536, and one more breaks the limit.
  long_row += std::string(65536 - (long_row.size() - kHeader.size()), 'a');
  EXPECT_TRUE(parse_tesseract_tsv(long_row + "\n", skeleton())) << "a row of 65,536 bytes is allowed";
  auto too_long = parse_tesseract_tsv(long_row + "a\n", skeleton());
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, TsvError::Kind::resource_limit);

  // One byte over 4 MiB. The input has no header either, so a resource error rather than an
  // invalid row 1 shows that the size is checked first.
  const std::string big(4194305, '\n');
  auto too_big = parse_tesseract_tsv(big, skeleton());
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind, TsvError::Kind::resource_limit);
}

}  // namespace
}  // namespace quorvanta::ocr
