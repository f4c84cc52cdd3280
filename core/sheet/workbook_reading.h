// Workbook reading: the bytes of one CSV, TSV, XLSX, XLS or ODS file into a
// Workbook, loaded under the budget's byte ceiling and passed through the
// pre-parse bounds before any reader sees them; every sheet, row or cell is
// charged against the budget while it is read. Serves the sheet engine's
// input and the re-read of its outputs.
//
// A read runs on the job's worker thread; only the budget's cancellation flag
// is shared.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/detect/detection_file.h"
#include "core/intake/intake.h"
#include "core/sheet/sheet_budget.h"
#include "core/sheet/workbook.h"

namespace quorvanta::core::sheet {

// Opens the pinned input through its checked route (no link followed),
// refuses it when it is no longer the file intake saw ("source changed since
// intake"), then reads it with read_workbook.
Result<Workbook> open_spreadsheet(const IntakeRecord& input, std::string_view format, const SheetBudget& budget);

// Reads `file` from its start; `format` is xlsx, xls, ods, csv or tsv.
// `reading_output` selects the output byte limit.
Result<Workbook> read_workbook(DetectionFile& file, const std::filesystem::path& path, std::string_view format,
                               const SheetBudget& budget, bool reading_output);

// The workbook in `bytes` (already loaded under the byte ceiling).
Result<Workbook> read_workbook_bytes(std::string_view bytes, const std::filesystem::path& path,
                                     std::string_view format, const SheetBudget& budget);

Result<void> check_sheet_names(std::span<const std::string> names, const std::filesystem::path& path,
                               std::uint64_t entry_limit);

// UnsupportedInput when the message mentions a password or encryption, else DecodeFailed.
Error classify_reader_message(std::string_view message, const std::filesystem::path& path);
// DecodeFailed with the message.
Error reader_error_to_error(std::string_view message, const std::filesystem::path& path);

}  // namespace quorvanta::core::sheet
