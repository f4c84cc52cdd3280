// Tables to Markdown pipe tables: cell text, the header separator and the
// column, row and cell limits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/documents/pages/reader/pages_table_markdown.h"
#include "tests/engines/documents/pages/reader/pages_reader_test_support.h"

namespace quorvanta::engines::documents {
namespace {

// A table of `rows` × `columns` whose cell (r, c) reads "r.c" where `filled`.
pages_codec::IworkTable table_of(std::uint64_t rows, std::uint64_t columns, bool filled = false) {
  // Without `filled` the table has its counts but no cells, which tests size handling apart from
  // cell text.
  pages_codec::IworkTable table;
  table.row_count = rows;
  table.column_count = columns;
  if (filled) {
    for (std::uint64_t r = 0; r < rows; ++r) {
      for (std::uint64_t c = 0; c < columns; ++c) {
        pages_codec::TableCell cell;
        cell.row = r;
        cell.column = c;
        cell.value.kind = pages_codec::CellValueKind::Text;
        // Row and column count from 0, so the cell in the fifth row and last of 256 columns reads
        // "4:255"; the cut tests find the edge by these names.
        cell.value.text = std::to_string(r) + ":" + std::to_string(c);
        table.cells.push_back(cell);
      }
    }
  }
  return table;
}

// Counts line feeds, which equals the number of lines because table text ends with one.
std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The paths are not opened here; the input path shows up in the refusal message.
const auto kRequest = pages_test::pages_request("/in.pages", "/out.md");

TEST(PagesTablesMarkdown, CellsHeaderSeparatorAndEscapes) {
  auto table = table_of(2, 2);
  const auto text = [](std::string value) {
    pages_codec::CellValue cell;
    cell.kind = pages_codec::CellValueKind::Text;
    cell.text = std::move(value);
    return cell;
  };
  // The braces fill the cell in field order, row and column first. Cell (1, 0) is left out on
  // purpose and must come out empty, not shift its neighbour.
  table.cells.push_back({0, 0, {}, text("Name"), 0, {}, -1, 0, false});
  table.cells.push_back({0, 1, {}, text("a|b\nc"), 0, {}, -1, 0, false});
  table.cells.push_back({1, 1, {}, text("*x* 1."), 0, {}, -1, 0, false});
  std::vector<std::string> warnings;
  EXPECT_EQ(pages_table_markdown(table, kRequest, warnings),
            "\n| Name | a\\|b<br>c |\n| --- | --- |\n|  | \\*x\\* 1\\. |\n\n");
  EXPECT_TRUE(warnings.empty());
  // A single row is the header, so the separator still follows it.
  EXPECT_EQ(pages_table_markdown(table_of(1, 3), kRequest, warnings),
            "\n|  |  |  |\n| --- | --- | --- |\n\n");
  // With no rows or no columns there is no table, and no warning either.
  EXPECT_EQ(pages_table_markdown(table_of(0, 3), kRequest, warnings), "");
  EXPECT_EQ(pages_table_markdown(table_of(3, 0), kRequest, warnings), "");
  EXPECT_TRUE(warnings.empty());
}

TEST(PagesTablesMarkdown, LargeTablesAreCutWithOneWarning) {
  std::vector<std::string> warnings{"earlier warning"};
  const auto wide = pages_table_markdown(table_of(5, 300, true), kRequest, warnings);
  ASSERT_TRUE(wide.has_value());
  // A blank line, five rows, the separator and a closing blank line: 8 in all.
  EXPECT_EQ(lines(*wide), 1U + 5U + 1U + 1U);
  EXPECT_NE(wide->find("| 4:255 |\n"), std::string::npos);
  EXPECT_EQ(wide->find("4:256"), std::string::npos);
  // A second cut table adds no second warning, and the earlier one keeps its place.
  EXPECT_TRUE(pages_table_markdown(table_of(5, 300), kRequest, warnings).has_value());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"earlier warning", std::string(kPagesTableCutWarning)}));

  warnings.clear();
  const auto tall = pages_table_markdown(table_of(400, 100, true), kRequest, warnings);
  ASSERT_TRUE(tall.has_value());
  // Here the number of cells is the limit, and rows stay whole: 327 rows of 100 make 32,700 cells,
  // and a 328th would have made 32,800.
  EXPECT_EQ(lines(*tall), 1U + 327U + 1U + 1U);
  EXPECT_NE(tall->find("| 326:99 |\n\n"), std::string::npos);
  EXPECT_EQ(warnings.size(), 1U);

  warnings.clear();
  const auto long_table = pages_table_markdown(table_of(20000, 1, true), kRequest, warnings);
  ASSERT_TRUE(long_table.has_value());
  // 20,000 cells are fewer than the 32,700 kept above, so it is the row limit of 10,000 that cuts
  // here.
  EXPECT_EQ(lines(*long_table), 1U + 10000U + 1U + 1U);
  EXPECT_TRUE(long_table->ends_with("| 9999:0 |\n\n"));
  EXPECT_EQ(warnings.size(), 1U);

  warnings.clear();
  // Exactly at the row limit, and next exactly at the column limit, nothing is cut.
  EXPECT_TRUE(pages_table_markdown(table_of(10000, 1), kRequest, warnings).has_value());
  EXPECT_TRUE(pages_table_markdown(table_of(5, 256), kRequest, warnings).has_value());
  EXPECT_TRUE(warnings.empty());
}

TEST(PagesTablesMarkdown, OutputLimitIsCheckedOnTheTablesOwnText) {
  const auto table = table_of(3, 1, true);
  std::vector<std::string> warnings;
  const std::string whole = *pages_table_markdown(table, kRequest, warnings);
  // The check runs after every row, before the final line feed.
  auto request = kRequest;
  // The whole text is 34 bytes: a line feed, four lines of 8 and a last line feed. A limit of 33
  // equals the text at the last check and passes; 32 is refused.
  request.output_bytes = whole.size() - 1;
  EXPECT_TRUE(pages_table_markdown(table, request, warnings).has_value());
  request.output_bytes = whole.size() - 2;
  const auto refused = pages_table_markdown(table, request, warnings);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      (Failure{"resourceLimit", "Convert document '/in.pages': Pages Markdown limit exceeded"}));
}

}  // namespace
}  // namespace quorvanta::engines::documents
