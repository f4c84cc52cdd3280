// Tables rebuilt from a PDF page's positioned text: the words are regrouped
// into lines, the words of a line into cell pieces, runs of lines that look
// tabular into tables with shared columns, and every cell's text is tested
// for being a number so that the workbook holds real numbers with a display
// format that shows them as the page did.
//
// Pure computation over one page's items, with the job's deadline tested per
// item, piece, line and cell; safe on any thread for distinct arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "engines/pdf/pdf_text_items.h"

namespace quorvanta::engines::documents {

struct SheetNumber {
  double value = 0;
  std::string format;  // the Excel number format

  bool operator==(const SheetNumber&) const = default;
};

struct SheetCell {
  std::uint32_t row = 0;
  std::uint16_t first_column = 0;
  std::uint16_t last_column = 0;  // at least first_column
  std::variant<std::string, SheetNumber> content;
};

struct PageSheet {
  std::vector<SheetCell> cells;        // in writing order
  std::vector<double> column_widths;   // characters, from column A to the highest used
  bool recognized_numbers = false;     // a number cell came from recognised text
};

inline constexpr std::uint64_t kMaxWorkbookCells = 1000000;

// The median of the finite values above zero (ascending; the mean of the two
// middle ones for an even count), or 12 when there are none.
double median_positive(std::span<const double> values);

// The number a cell text stands for and its display format, or none when
// the cell stays text.
std::optional<SheetNumber> recognize_number(std::string_view text);

// UTF-16 code units of UTF-8 text, counted per byte.
std::uint64_t utf16_units(std::string_view text);

// One page's worksheet. `cell_estimate` is the running estimate of the whole
// job's cells (read and updated); `page` counts from 1 and names the page in
// limit errors ("Page 3: Excel row limit exceeded").
core::Result<PageSheet> build_page_sheet(std::span<const pdf::TextItem> items, std::uint64_t page,
                                         std::uint64_t& cell_estimate, std::uint64_t allocation_limit,
                                         const std::filesystem::path& path, const core::JobContext& context);

}  // namespace quorvanta::engines::documents
