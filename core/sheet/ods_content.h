// ODS content accounting: follows the tables, rows and cells of an ODS
// content part tag by tag, multiplying out their repetition counts in
// saturating arithmetic, so that a few bytes standing for millions of cells
// are refused before any reader expands them.
//
// Constant work per tag apart from the attribute read and, for an opening
// cell, the search for the next "</table:". One state per scan; not shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

// One tag as the spreadsheet XML scan delivers it.
struct SheetXmlTag {
  std::string_view name;
  bool closing = false;
  bool self_closing = false;
  std::string_view content;  // from the name on, up to the '>'
  std::uint64_t length = 0;  // both brackets included
  std::string_view following;  // the text after the '>'
};

struct OdsContentState {
  bool in_table = false;
  bool in_row = false;
  bool in_cell = false;
  std::uint64_t tables = 0;
  std::uint32_t rows = 0;
  std::uint32_t row_repeat = 1;
  std::uint32_t cell_repeat = 1;
  std::uint32_t row_columns = 0;
  std::uint32_t widest_row = 0;
  // Rows and cells that hold no value (no value type) expand to nothing in
  // the reader, so the cell ceiling counts only up to the last cell with a
  // value: the end of that cell in the current row, the widest such end in
  // the table and the rows up to the last row holding one.
  bool cell_has_value = false;
  std::uint32_t row_value_end = 0;
  std::uint32_t widest_value_row = 0;
  std::uint32_t value_rows = 0;
  std::uint64_t cell_total = 0;
  std::uint64_t text_estimate = 0;
};

Result<void> account_ods_tag(OdsContentState& state, const SheetXmlTag& tag,
                             const std::filesystem::path& path, const SheetBudget& budget);

// The value of the first attribute named `attribute` in `content` (a tag's
// text from the element name on), 1 when absent. The value must be an
// optional '+' and digits, from 1 to 4294967295.
Result<std::uint32_t> read_repetition_attribute(std::string_view content,
                                                std::string_view attribute,
                                                const std::filesystem::path& path);

}  // namespace quorvanta::core::sheet
