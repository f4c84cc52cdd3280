/*
 * Turns a sparse, sorted cell list into a full grid of Markdown text. The size limits are settled
 * first, then one pass over the grid writes each row while a single iterator moves forward through
 * the cells, so positions without a cell come out blank. The text grows in one string whose size
 * is checked after each row.
 */
#include "engines/documents/pages/reader/pages_table_markdown.h"

#include <algorithm>
#include <utility>

#include "engines/documents/pages/reader/pages_inline_markdown.h"
#include "pages-codec/table/read_tables.h"

namespace quorvanta::engines::documents {

namespace {

// The escaped display text of a cell, line feeds as "<br>".
void append_cell(std::string& out, const pages_codec::CellValue& value) {
  for (const char c : pages_escape_markdown(pages_codec::iwork_cell_display_text(value))) {
    if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::expected<std::string, Failure> pages_table_markdown(const pages_codec::IworkTable& table,
                                                         const DocHelperRequest& request,
                                                         std::vector<std::string>& warnings) {
  const std::uint64_t columns = table.column_count;
  const std::uint64_t rows = table.row_count;
  if (columns == 0 || rows == 0) return std::string();
  const std::uint64_t written_columns = std::min(columns, kPagesTableMaxColumns);
  // The column cut comes first because it decides how many rows fit: 300 columns become 256, which
  // leaves 32768 / 256 = 128 rows. With 2 columns the quotient is 16384, so the row limit of 10000
  // applies. The early return above keeps the divisor from being zero.
  const std::uint64_t written_rows =
      std::min({rows, kPagesTableMaxCells / written_columns, kPagesTableMaxRows});
  if ((columns > kPagesTableMaxColumns || written_rows < rows) &&
      std::find(warnings.begin(), warnings.end(), kPagesTableCutWarning) == warnings.end()) {
    warnings.emplace_back(kPagesTableCutWarning);
  }
  std::string out = "\n";
  // Cells are sorted by row, then column.
  auto cell = table.cells.begin();
  for (std::uint64_t r = 0; r < written_rows; ++r) {
    out += '|';
    for (std::uint64_t c = 0; c < written_columns; ++c) {
      out += ' ';
      // Each search starts where the last one stopped, which works only because the wanted
      // positions rise in the same order as the cells.
      cell = std::lower_bound(
          cell, table.cells.end(), std::pair{r, c}, [](const auto& item, const auto& key) {
            return item.row != key.first ? item.row < key.first : item.column < key.second;
          });
      if (cell != table.cells.end() && cell->row == r && cell->column == c)
        append_cell(out, cell->value);
      out += " |";
    }
    out += '\n';
    if (r == 0) {
      out += '|';
      for (std::uint64_t c = 0; c < written_columns; ++c) out += " --- |";
      out += '\n';
    }
    if (out.size() > request.output_bytes) {
      return std::unexpected(
          core::dochelper::doc_helper_failure(request, "resourceLimit", kPagesMarkdownLimit));
    }
  }
  out += '\n';
  return out;
}

}  // namespace quorvanta::engines::documents
