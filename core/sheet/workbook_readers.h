// The format readers behind read_workbook, and the per-cell bookkeeping they
// share. Each runs after the pre-parse bounds, inside read_workbook's fault
// guard.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/zip_directory.h"
#include "core/sheet/cell_values.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook.h"
#include "core/sheet/zip_spreadsheet_bounds.h"
#include "core/xml/xml_reader.h"

namespace quorvanta::core::sheet {

// Where a format reader hands the cells it reads.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // Converts and keeps one cell; a cell without a value is skipped.
  virtual Result<void> add(std::uint32_t row, std::uint32_t column, ReaderCell data) = 0;
  // add() for a plain number, without the reader-cell round trip.
  virtual Result<void> add_number(std::uint32_t row, std::uint32_t column, double number) = 0;
};

// One sheet being read: converts reader cells, keeps the extent and charges
// the workbook's running cell and text totals.
class SheetBuilder final : public CellSink {
 public:
  SheetBuilder(std::string name, const std::filesystem::path& path, const SheetBudget& budget,
               std::uint64_t& text_total)
      : sheet_(std::move(name)), path_(path), budget_(budget), text_total_(text_total) {}

  Result<void> add(std::uint32_t row, std::uint32_t column, ReaderCell data) override;
  Result<void> add_number(std::uint32_t row, std::uint32_t column, double number) override;
  // Stores cells already converted, part after part in their order, with
  // the same extent, cell and byte checks as add(); the first failing check
  // stops it.
  Result<void> store_cells(std::vector<std::vector<Cell>>& parts);
  // Charges the extent to `cell_total` and hands the sheet over.
  Result<Worksheet> finish(std::uint64_t& cell_total);

  std::uint32_t rows() const { return rows_; }
  // The workbook's running text total, before this sheet's cells so far.
  std::uint64_t text_total() const { return text_total_; }
  // Room for about `cells` cells up front (capped at the budget's cell
  // ceiling), so that a large sheet does not regrow its storage many times.
  void expect_cells(std::uint64_t cells);

 private:
  // The extent, the cell and byte charges of one more cell.
  Result<void> charge(std::uint32_t row, std::uint32_t column, const CellValue& value);
  // charge(), then the value at (row, column).
  Result<void> store(std::uint32_t row, std::uint32_t column, CellValue value);

  Worksheet sheet_;
  const std::filesystem::path& path_;
  const SheetBudget& budget_;
  std::uint64_t& text_total_;
  std::uint32_t rows_ = 0;
  std::uint32_t columns_ = 0;
  std::uint64_t charged_ = 0;
  // The first date cell kept as a number, and how many there are.
  std::uint32_t odd_date_row_ = 0;
  std::uint32_t odd_date_column_ = 0;
  double odd_date_serial_ = 0;
  std::uint64_t odd_dates_ = 0;
};

// The reader options every XML part of a package is parsed with.
xml::XmlReaderOptions sheet_xml_options(const SheetBudget& budget);

// Whether `text` holds a document type or entity declaration, which the
// spreadsheet readers refuse.
bool has_xml_declarations(std::string_view text);

// Parses one XML part of a package with the spreadsheet limits. Malformed XML
// is the reader message "malformed spreadsheet XML in <part>: ..."; a
// document type or entity declaration is "XML declarations/entities are
// unsupported"; a handler's Error passes unchanged.
Result<void> read_sheet_part_xml(std::string_view text, std::string_view part, xml::XmlHandler& handler,
                                 const std::filesystem::path& path, const SheetBudget& budget);

// The members of an XLSX or ODS package held in memory, read by name.
class SheetPackage {
 public:
  // `texts` are the XML members' texts the pre-parse walk passed (by member
  // index); a part found there is handed over instead of decompressed again.
  static Result<SheetPackage> open(std::string_view bytes, const std::filesystem::path& path,
                                   ZipMemberTexts texts = {});
  // The member's bytes, or nothing when the package has no such member. A
  // walked text is handed over once; asked for again, the member is
  // decompressed anew.
  Result<std::optional<std::string>> part(std::string_view name);

 private:
  SheetPackage(std::string_view bytes, const std::filesystem::path& path, ZipDirectory directory,
               ZipMemberTexts texts)
      : bytes_(bytes), path_(&path), directory_(std::move(directory)), texts_(std::move(texts)) {}
  std::string_view bytes_;
  const std::filesystem::path* path_;
  ZipDirectory directory_;
  ZipMemberTexts texts_;
};

// `texts`: the walked XML members' texts (bound_zip_spreadsheet), if kept.
Result<Workbook> read_xlsx_workbook(std::string_view bytes, const std::filesystem::path& path,
                                    const SheetBudget& budget, ZipMemberTexts texts = {});
Result<Workbook> read_ods_workbook(std::string_view bytes, const std::filesystem::path& path,
                                   const SheetBudget& budget, ZipMemberTexts texts = {});
// `stream` is the BIFF8 workbook stream taken out of the compound file.
Result<Workbook> read_xls_workbook(std::string_view stream, const std::filesystem::path& path,
                                   const SheetBudget& budget);
Result<Workbook> read_delimited_workbook(std::string_view bytes, char delimiter, const std::filesystem::path& path,
                                         const SheetBudget& budget);

// Whether an Excel number format code shows a date-time, a time of day only,
// a duration or a number.
enum class NumberFormatKind : std::uint8_t { Number, DateTime, Duration, Time };
NumberFormatKind classify_number_format(std::string_view code);
NumberFormatKind classify_builtin_number_format(std::uint32_t id);

}  // namespace quorvanta::core::sheet
