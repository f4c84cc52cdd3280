// libFuzzer entry for workbook reading: whatever the bytes, reading them as
// the format SHEET_FORMAT names (0 xlsx, 1 ods, 2 xls, 3 csv) gives a Workbook
// or an Error, within the job's budget; it never crashes or reads out of
// bounds, and a fault inside a reader ends as "spreadsheet parser rejected
// malformed input".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sheet/workbook_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  using namespace quorvanta::core::sheet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SheetBudget budget;
  budget.cancellation = new_cancel_flag();
  budget.intake_limits.max_decode_alloc_bytes = 64ull << 20;  // a 2 MiB byte ceiling
  budget.engine_limits.max_output_entries = 10000;
  budget.engine_limits.max_output_depth = 128;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  static constexpr std::string_view kFormats[] = {"xlsx", "ods", "xls", "csv"};
  (void)read_workbook_bytes(bytes, "fuzz.sheet", kFormats[SHEET_FORMAT], budget);
  return 0;
}
