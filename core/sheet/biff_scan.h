// The pre-parse scan of an XLS workbook stream (BIFF8 records): counts the
// worksheets, refuses password protection, measures the shared strings and
// bounds each worksheet's extent and the text its cells will hold, without
// building any cells.
//
// Reads each globals record once and each worksheet record once per sheet
// that points at it; keeps the sheet offsets and one estimate per shared
// string. Stateless; each call belongs to the job's worker thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet {

Result<void> bound_biff_workbook(std::string_view stream, const std::filesystem::path& path,
                                 const SheetBudget& budget);

}  // namespace quorvanta::core::sheet
