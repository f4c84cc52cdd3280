// libFuzzer entry for the spreadsheet pre-parse walks: whatever the bytes,
// each walk passes or refuses with an Error; it never crashes, reads out of
// bounds, loops or allocates beyond the job's budget. SHEET_WALK picks the
// walk this executable drives (0 ZIP, 1 ODS content, 2 XLS container, 3 BIFF).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sheet/biff_scan.h"
#include "core/sheet/xls_container_bounds.h"
#include "core/sheet/zip_spreadsheet_bounds.h"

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
#if SHEET_WALK == 0
  (void)bound_zip_spreadsheet(bytes, "fuzz.xlsx", budget, size % 2 == 0);
#elif SHEET_WALK == 1
  (void)scan_spreadsheet_xml(bytes, "content.xml", budget, true);
#elif SHEET_WALK == 2
  (void)bound_xls_container(bytes, "fuzz.xls", budget);
#else
  (void)bound_biff_workbook(bytes, "fuzz.xls", budget);
#endif
  return 0;
}
