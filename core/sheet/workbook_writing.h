// Workbook writing and its re-read verification: a prepared Workbook written
// as XLSX, ODS, CSV or TSV into a staged file through a BoundedOutputFile (so
// the output byte limit, the deadline and cancellation apply to every write),
// and the check that reads the staged file back with the input readers and
// compares it, sheet for sheet and cell for cell, with what was written.
//
// Writing runs on the job's worker thread; verification on the thread that
// validates the job's outputs, with its own budget copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook.h"

namespace quorvanta::core::sheet {

// What an XLSX package may carry beyond the cell values: the document title
// and, per worksheet, column widths, merged ranges within a row, the number
// format of number cells, wrapping text and the text printed at the top of
// its pages. The re-read comparison does not see them.
struct XlsxMerge {
  std::uint32_t row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_column = 0;  // above first_column
};

struct XlsxSheetLayout {
  std::vector<double> column_widths;  // in characters, from column A; 0 keeps the default
  std::vector<XlsxMerge> merges;
  std::unordered_map<std::uint64_t, std::string> number_formats;  // by Cell::key()
  // Printed centred at the top of every page, with "Page N" at the foot;
  // none of either when empty.
  std::string page_header;
  // Text cells wrap within their column's width, at the top of their cells.
  bool wrap_text = false;
  std::vector<double> row_heights;  // in points, from row 1; 0 keeps the default
};

struct XlsxLayout {
  std::string title;                    // the core title; none when empty
  std::string font = "Calibri";         // the family every cell is set in
  std::vector<XlsxSheetLayout> sheets;  // by worksheet index; a missing one is plain
};

// The XLSX package of `workbook` into `sink`; the sink enforces its own limits.
Result<void> write_xlsx_package(const Workbook& workbook, const XlsxLayout& layout, ZipSink& sink,
                                const std::filesystem::path& path, const SheetBudget& budget);

// `fd` is the staged output, open for writing at offset 0; `extension` is
// xlsx, ods, csv or tsv.
Result<void> write_workbook(const Workbook& workbook, std::string_view extension, int fd,
                            const std::filesystem::path& path, const SheetBudget& budget);

// Reads `fd` from its start as `extension` under the output byte limit and
// compares the result with `expected`.
Result<void> verify_written_workbook(const Workbook& expected, std::string_view extension, int fd,
                                     const std::filesystem::path& path, const SheetBudget& budget);

Error ods_writer_error(std::string_view message, const std::filesystem::path& path);
Error invalid_date_error(int reason, const std::filesystem::path& path);

// The XLSX writer's refusal of a worksheet name, or nothing when it is fine:
// blank, longer than 31 characters, holding one of [ ] : * ? / \, starting or
// ending with an apostrophe, or equal to an earlier name in any letter case.
std::optional<std::string> xlsx_sheet_name_fault(std::string_view name, std::span<const std::string> earlier);

}  // namespace quorvanta::core::sheet
