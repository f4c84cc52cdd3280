// SheetEngine (`sheet-rs`): converts spreadsheets between CSV, TSV, XLSX and
// ODS, and from XLS into the other four, carrying cell values only (a
// formula contributes its stored value; styles, widths and merges are not
// carried). A run reads its one input into the workbook value model, prepares
// the values for the target, writes one staged file and attaches the
// validator that reads it back and compares every cell before publication.
//
// The engine has no state: one value serves every worker at once.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/engine.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook.h"

namespace quorvanta::engines::sheet {

// The conversions the engine serves.
inline constexpr std::array<std::string_view, 16> kSheetOperations = {
    "convert.csv.tsv",  "convert.csv.xlsx", "convert.csv.ods",  "convert.tsv.csv",
    "convert.tsv.xlsx", "convert.tsv.ods",  "convert.xlsx.csv", "convert.xlsx.tsv",
    "convert.xlsx.ods", "convert.xls.csv",  "convert.xls.tsv",  "convert.xls.xlsx",
    "convert.xls.ods",  "convert.ods.csv",  "convert.ods.tsv",  "convert.ods.xlsx",
};
// Accepted only to be refused: spreadsheets to PDF are the documents
// engine's, which renders them through LibreOffice.
inline constexpr std::array<std::string_view, 5> kRefusedSheetOperations = {
    "convert.csv.pdf", "convert.tsv.pdf", "convert.xlsx.pdf", "convert.xls.pdf", "convert.ods.pdf",
};

inline constexpr std::string_view kSheetValuesNote =
    "Values only; no formula evaluation or styles. CSV/TSV exports the first sheet; skipped sheets are listed in "
    "the report.";
inline constexpr std::string_view kSheetPdfNote =
    "Spreadsheets to PDF are rendered by the documents engine through LibreOffice";

class SheetEngine final : public core::Engine {
 public:
  std::string_view engine_id() const override { return "sheet-rs"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Documents; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
};

std::shared_ptr<const core::Engine> new_sheet_engine();

// The report note on the cell comments the reader left out of the workbook's
// sheets: "1 cell comment was not included", "N cell comments were not
// included"; none when it left none out.
std::optional<std::string> comments_left_out_note(const core::sheet::Workbook& workbook);

// Prepares a read workbook for `target` (csv, tsv, xlsx, ods) from `source`:
// a delimited target keeps the first sheet as text named "Sheet1" (and
// answers the skipped-sheets note when there were others); a package target
// turns number-like texts of delimited sources into numbers and drops empty
// texts.
core::Result<std::optional<std::string>> prepare_sheet_workbook(core::sheet::Workbook& workbook,
                                                                std::string_view source, std::string_view target,
                                                                const core::sheet::SheetBudget& budget,
                                                                const std::filesystem::path& path);

}  // namespace quorvanta::engines::sheet
