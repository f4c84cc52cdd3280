// Page text in reading order: tesseract pages keep their blocks, pages of
// the vision kind are rebuilt from the line boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ocr/ocr_text.h"

namespace quorvanta::ocr {
namespace {

using Texts = std::vector<std::string>;

Line line(std::string text, double left, double top, double width, double height,
          LineDirection direction = LineDirection::left_to_right) {
  return Line{std::move(text), quad_from_box(left, top, width, height), direction, std::nullopt, {}};
}

OcrPage tesseract_page(std::vector<Block> blocks) {
  OcrPage page;
  page.backend = TesseractBackend{"tesseract 5.3.0"};
  page.outcome = OcrOutcome::complete;
  page.blocks = std::move(blocks);
  return page;
}

// Every line in a block of its own, in the given order: the vision path
// must not depend on the block order.
OcrPage vision_page(const std::vector<Line>& lines) {
  OcrPage page;
  page.backend = VisionBackend{1};
  page.outcome = OcrOutcome::complete;
  for (const Line& each : lines) page.blocks.push_back(Block{BlockKind::text, each.quad, {each}});
  return page;
}

TEST(OcrPageTextTest, TesseractPagesKeepTheirBlocks) {
  const OcrPage page = tesseract_page({
      Block{BlockKind::text, {}, {line("first one", 0, 0, 50, 10), line("first two", 0, 12, 50, 10)}},
      Block{BlockKind::text, {}, {}},
      // Block order wins over geometry; texts stay as recognised.
      Block{BlockKind::text, {}, {line(" second one", 0, -100, 50, 10), line("second two ", 0, 200, 50, 10)}},
  });
  EXPECT_EQ(ocr_page_to_text(page), (Texts{"first one\nfirst two", " second one\nsecond two "}));
  EXPECT_EQ(ocr_page_plain_text(page), "first one\nfirst two\n\n second one\nsecond two ");

  EXPECT_EQ(ocr_page_to_text(tesseract_page({})), Texts{});
  EXPECT_EQ(ocr_page_plain_text(tesseract_page({})), "");
  OcrPage none = tesseract_page({Block{BlockKind::text, {}, {line("kept", 0, 0, 10, 10)}}});
  none.backend = NoBackend{};
  EXPECT_EQ(ocr_page_plain_text(none), "kept");
}

// A heading across two columns of three lines each, 20-pixel lines.
std::vector<Line> two_columns(LineDirection direction) {
  std::vector<Line> lines{line("Heading", 100, 50, 700, 30, direction)};
  for (int row = 0; row < 3; ++row) {
    const double top = 120 + row * 26;
    lines.push_back(line("right " + std::to_string(row), 500, top, 300, 20, direction));
    lines.push_back(line("left " + std::to_string(row), 100, top, 300, 20, direction));
  }
  return lines;
}

TEST(OcrPageTextTest, VisionHeadingComesBeforeBothColumns) {
  EXPECT_EQ(ocr_page_to_text(vision_page(two_columns(LineDirection::left_to_right))),
            (Texts{"Heading", "left 0\nleft 1\nleft 2", "right 0\nright 1\nright 2"}));
  EXPECT_EQ(ocr_page_to_text(vision_page(two_columns(LineDirection::right_to_left))),
            (Texts{"Heading", "right 0\nright 1\nright 2", "left 0\nleft 1\nleft 2"}));
}

TEST(OcrPageTextTest, VisionColumnsInterleaveWithSpanningParagraphsByHeight) {
  // Two columns, a heading across both, then two more columns below it.
  std::vector<Line> lines = two_columns(LineDirection::left_to_right);
  lines.push_back(line("Middle", 100, 300, 700, 30));
  lines.push_back(line("left low", 100, 360, 300, 20));
  lines.push_back(line("right low", 500, 360, 300, 20));
  EXPECT_EQ(ocr_page_to_text(vision_page(lines)),
            (Texts{"Heading", "left 0\nleft 1\nleft 2", "right 0\nright 1\nright 2", "Middle", "left low",
                   "right low"}));
}

TEST(OcrPageTextTest, VisionUnusableLinesAreSetAsideInPageOrder) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  Line broken = line("broken", 0, 0, 50, 10);
  broken.quad[2].y = nan;
  Line flipped = line("flipped", 0, 0, 50, 10);
  std::swap(flipped.quad[0], flipped.quad[1]);
  Line flat = line("flat", 0, 40, 50, 0);
  const OcrPage page = vision_page({broken, line("one", 0, 100, 50, 10), flipped, line("two", 0, 112, 50, 10), flat});
  EXPECT_EQ(ocr_page_to_text(page), (Texts{"one\ntwo", "broken\nflipped\nflat"}));
}

TEST(OcrPageTextTest, VisionJoinsOnlyCloseLinesOfSimilarHeight) {
  struct Case {
    double second_top;
    double second_height;
    Texts expected;
  };
  const Case cases[] = {
      {112, 10, {"a\nb"}},     // gap 2
      {22, 10, {"a\nb"}},      // gap 12 = 1.2 × 10
      {23, 10, {"a", "b"}},    // gap 13
      {12, 16, {"a\nb"}},      // 16 = 1.6 × 10
      {12, 17, {"a", "b"}},    // 17 > 1.6 × 10
      {6, 10, {"a\nb"}},       // overlap of 4 ≤ 0.5 × 10
  };
  for (const Case& c : cases) {
    const double first_top = c.second_top >= 100 ? 100 : 0;
    const OcrPage page = vision_page({line("a", 0, first_top, 80, 10), line("b", 0, c.second_top, 80, c.second_height)});
    EXPECT_EQ(ocr_page_to_text(page), c.expected) << c.second_top << " " << c.second_height;
  }
}

TEST(OcrPageTextTest, VisionSeventyNarrowParagraphsMakeSixtyFourColumns) {
  // Side by side every 20 pixels. The last six are a little wider (placed
  // last) and sit a little higher: with no columns left they join the one
  // with the nearest left edge (the 64th) and come out before its own
  // paragraph.
  std::vector<Line> lines;
  for (int i = 0; i < 70; ++i) {
    lines.push_back(line(std::to_string(i), i * 20.0, i < 64 ? 100 : 95, i < 64 ? 10 : 12, 10));
  }
  Texts expected;
  for (int i = 0; i < 63; ++i) expected.push_back(std::to_string(i));
  for (int i = 64; i < 70; ++i) expected.push_back(std::to_string(i));
  expected.push_back("63");
  EXPECT_EQ(ocr_page_to_text(vision_page(lines)), expected);
}

TEST(OcrPageTextTest, VisionLongPagesStayInOrder) {
  // More than 128 paragraphs keep the open list bounded and the order intact.
  std::vector<Line> lines;
  Texts expected;
  for (int i = 0; i < 300; ++i) {
    lines.push_back(line("p" + std::to_string(i), 0, i * 40.0, 100, 10));
    expected.push_back("p" + std::to_string(i));
  }
  EXPECT_EQ(ocr_page_to_text(vision_page(lines)), expected);
}

}  // namespace
}  // namespace quorvanta::ocr
