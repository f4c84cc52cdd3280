// Tables rebuilt from positioned page text: number recognition, the median,
// lines, pieces, table blocks, titles, gaps, widths and the workbook limits.
#include "engines/documents/page_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::engines::documents {
namespace {

using pdf::TextItem;

TEST(RecognizeNumber, TheFormatsOfTheTable) {
  struct Case {
    std::string_view text;
    double value;
    std::string_view format;
  };
  const Case numbers[] = {
      {"1,234.50", 1234.5, "#,##0.00"},
      {"(12)", -12, "0;(0)"},
      {"(0)", -0.0, "0;(0);(0)"},
      {"-0", -0.0, "0;-0"},
      {"+5", 5, "+0;-0;+0"},
      {"-5", -5, "0"},
      {"12%", 0.12, "0%"},
      {"\xE2\x82\xAC" "3.5", 3.5, "\"\xE2\x82\xAC\"0.0"},
      {"-$5", -5, "\"$\"0"},
      {"\xC2\xA3" "1,000", 1000, "\"\xC2\xA3\"#,##0"},
      {"(1,234.5%)", -12.345, "#,##0.0%;(#,##0.0%)"},
      {"0.000123", 0.000123, "0.000000"},
      {"0", 0, "0"},
      {"  42\t", 42, "0"},
      {"1,234,567.50", 1234567.5, "#,##0.00"},
      {"999999999999999", 999999999999999.0, "0"},
  };
  for (const Case& c : numbers) {
    const auto got = recognize_number(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_DOUBLE_EQ(got->value, c.value) << c.text;
    EXPECT_EQ(std::signbit(got->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(got->format, c.format) << c.text;
  }
  for (std::string_view text : {"$12%", "$-5", "(-12)", "()", "+", "-", "$", "", "   ", "1234567890123456", "00", "007",
                                ".5", "12.", "1,23", "1234,567", "1.2.3", "12a", "(12", "1,,234", "%", "1 234"}) {
    EXPECT_EQ(recognize_number(text), std::nullopt) << text;
  }
}

TEST(MedianPositive, KeepsFinitePositiveValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(median_positive({}), 12);
  EXPECT_EQ(median_positive(std::vector<double>{0, -3, nan, inf}), 12);
  EXPECT_EQ(median_positive(std::vector<double>{5, 1, 3}), 3);
  EXPECT_EQ(median_positive(std::vector<double>{4, 1, 3, 2, -1}), 2.5);
  EXPECT_EQ(median_positive(std::vector<double>{std::numeric_limits<double>::denorm_min()}),
            std::numeric_limits<double>::denorm_min());
}

TEST(Utf16Units, CountedPerByte) {
  EXPECT_EQ(utf16_units("abc"), 3u);
  EXPECT_EQ(utf16_units("\xC3\xA9\xE2\x82\xAC"), 2u);
  EXPECT_EQ(utf16_units("\xF0\x9F\x98\x80"), 2u);
}

// A word of `text` at (left, top) whose width follows its length.
TextItem word(std::string text, double left, double top, double size = 10) {
  const double width = static_cast<double>(text.size()) * size * 0.5;
  return TextItem{std::move(text), left, top, left + width, top + size, size, false};
}

class PageSheetTest : public ::testing::Test {
 protected:
  core::Result<PageSheet> build(const std::vector<TextItem>& items, std::uint64_t page = 1,
                                std::uint64_t allocation = std::uint64_t{1} << 32) {
    return build_page_sheet(items, page, estimate_, allocation, "t.pdf", context_);
  }

  core::PlannedJob plan_;
  core::JobContext context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  std::uint64_t estimate_ = 0;
};

struct Placed {
  std::uint32_t row;
  std::uint16_t first;
  std::uint16_t last;
  std::string text;  // the text, or the number's value and format
  bool operator==(const Placed&) const = default;
};

std::vector<Placed> placed(const PageSheet& sheet) {
  std::vector<Placed> out;
  for (const SheetCell& cell : sheet.cells) {
    std::string text;
    if (const auto* number = std::get_if<SheetNumber>(&cell.content)) {
      text = "#" + std::to_string(number->value) + " " + number->format;
    } else {
      text = std::get<std::string>(cell.content);
    }
    out.push_back({cell.row, cell.first_column, cell.last_column, text});
  }
  return out;
}

TEST_F(PageSheetTest, NumberColumnsUnderHeadersWithATitleAndAParagraph) {
  const std::vector<TextItem> items = {
      word("Quarterly figures for the year", 60, 88),  // centred over both columns
      word("Item", 50, 100), word("Amount", 200, 100),
      word("Apples", 50, 112), word("1,234.50", 200, 112),
      word("Pears", 50, 124), word("(12)", 200, 124),
      word("See", 50, 136), word("notes", 70, 136),  // close words join into one piece
      // Further below than two and a half line pitches: a table of its own.
      word("Name", 50, 176), word("Count", 120, 176), word("Share", 300, 176),
      word("x", 50, 188), word("3", 120, 188), word("12%", 300, 188),
  };
  const PageSheet sheet = build(items).value();
  const std::vector<Placed> expected = {
      {0, 0, 1, "Quarterly figures for the year"},
      {1, 0, 0, "Item"}, {1, 1, 1, "Amount"},
      {2, 0, 0, "Apples"}, {2, 1, 1, "#1234.500000 #,##0.00"},
      {3, 0, 0, "Pears"}, {3, 1, 1, "#-12.000000 0;(0)"},
      {4, 0, 0, "See notes"},
      {6, 0, 0, "Name"}, {6, 1, 1, "Count"}, {6, 2, 2, "Share"},
      {7, 0, 0, "x"}, {7, 1, 1, "#3.000000 0"}, {7, 2, 2, "#0.120000 0%"},
  };
  EXPECT_EQ(placed(sheet), expected);
  ASSERT_EQ(sheet.column_widths.size(), 3u);
  // 30 characters over two columns: 30 / 2 + 1.
  EXPECT_EQ(sheet.column_widths[0], 16);
  EXPECT_EQ(sheet.column_widths[1], 16);
  EXPECT_EQ(sheet.column_widths[2], 8);
  EXPECT_FALSE(sheet.recognized_numbers);
}

TEST_F(PageSheetTest, SinglePieceLinesBridgeOnlyOnce) {
  const std::vector<TextItem> bridged = {
      word("a", 50, 100), word("b", 200, 100),
      word("c", 200, 112),  // one piece, followed by a two-piece line: stays in the table
      word("d", 50, 124), word("e", 200, 124),
  };
  EXPECT_EQ(placed(build(bridged).value()),
            (std::vector<Placed>{{0, 0, 0, "a"}, {0, 1, 1, "b"}, {1, 1, 1, "c"}, {2, 0, 0, "d"}, {2, 1, 1, "e"}}));

  const std::vector<TextItem> ended = {
      word("a", 50, 100), word("b", 200, 100), word("c", 50, 112), word("d", 200, 112),
      word("e", 200, 124), word("f", 200, 136),  // two single-piece lines end the table
      word("g", 50, 148), word("h", 200, 148), word("i", 50, 160), word("j", 200, 160),
  };
  const auto cells = placed(build(ended).value());
  ASSERT_EQ(cells.size(), 10u);
  EXPECT_EQ(cells[4], (Placed{2, 0, 0, "e"}));
  EXPECT_EQ(cells[5], (Placed{3, 0, 0, "f"}));
  EXPECT_EQ(cells[7], (Placed{4, 1, 1, "h"}));
}

TEST_F(PageSheetTest, ALargeGapLeavesOneEmptyRow) {
  const std::vector<TextItem> items = {word("one", 50, 100), word("two", 50, 112), word("three", 50, 124),
                                       word("far", 50, 400)};
  const auto cells = placed(build(items).value());
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[2].row, 2u);
  EXPECT_EQ(cells[3].row, 4u);
}

TEST_F(PageSheetTest, BlankItemsGiveAnEmptyPage) {
  const PageSheet sheet = build({word(" ", 50, 100), word("\t\n", 80, 120)}).value();
  EXPECT_TRUE(sheet.cells.empty());
  EXPECT_TRUE(sheet.column_widths.empty());
}

TEST_F(PageSheetTest, WidthsAndTheCellTextLimit) {
  const PageSheet wide = build({word(std::string(200, 'w'), 50, 100)}).value();
  EXPECT_EQ(wide.column_widths, std::vector<double>{60});

  EXPECT_TRUE(build({word(std::string(32767, 'a'), 50, 100)}));
  std::string emoji;
  for (int i = 0; i < 16383; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(build({word(emoji + "a", 50, 100)}));
  for (const std::string& over : {std::string(32768, 'a'), emoji + "aa"}) {
    auto refused = build({word(over, 50, 100)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, core::ErrorKind::LimitsExceeded);
    EXPECT_EQ(refused.error().operation, "convert document");
    EXPECT_EQ(refused.error().detail, "Page 1: Excel cell text limit exceeded");
  }
}

TEST_F(PageSheetTest, TheCellEstimateSpansTheJob) {
  const std::vector<TextItem> items = {word("a", 50, 100), word("b", 200, 100), word("c", 50, 112),
                                       word("d", 200, 112)};
  ASSERT_TRUE(build(items, 1, 1024 * 6));
  EXPECT_EQ(estimate_, 4u);
  auto refused = build(items, 2, 1024 * 6);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Page 2: workbook cell/allocation limit exceeded");
}

TEST_F(PageSheetTest, OcrNumbersAreFlagged) {
  std::vector<TextItem> items = {word("Item", 50, 100), word("Count", 200, 100), word("Total", 50, 112),
                                 word("12", 200, 112)};
  items[3].from_ocr = true;
  EXPECT_TRUE(build(items).value().recognized_numbers);
  items[3].text = "twelve";
  EXPECT_FALSE(build(items).value().recognized_numbers);
}

TEST_F(PageSheetTest, DegenerateBoxesStayWithinTheGrid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<TextItem> items;
  for (int i = 0; i < 50; ++i) {
    items.push_back(TextItem{"n" + std::to_string(i), i % 3 == 0 ? nan : i * 7.0, i % 5 == 0 ? -inf : 100.0 + i,
                             i % 4 == 0 ? inf : i * 7.0, i % 7 == 0 ? nan : 110.0 + i, i % 2 == 0 ? nan : -1.0, false});
  }
  auto sheet = build(items);
  ASSERT_TRUE(sheet) << sheet.error().detail;
  for (const SheetCell& cell : sheet->cells) {
    EXPECT_LE(cell.first_column, cell.last_column);
    EXPECT_LT(cell.last_column, sheet->column_widths.size());
  }
}

}  // namespace
}  // namespace quorvanta::engines::documents
