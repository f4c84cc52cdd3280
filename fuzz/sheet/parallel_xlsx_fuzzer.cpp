// The XLSX worksheet read in pieces side by side over arbitrary bytes, against
// the same part read whole: the pieces give exactly the whole read's sheet,
// or its Error (kind and text), whatever the bytes; never a crash, a race or
// a read outside the part. The pieces are cut every 64 bytes, so that small
// inputs are cut in many places.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/worksheet_pieces.h"

namespace {

using namespace quorvanta::core;
using namespace quorvanta::core::sheet;

struct Outcome {
  std::optional<Worksheet> sheet;
  std::optional<Error> error;
};

Outcome read_part(std::string_view text, std::size_t piece_bytes, const SheetBudget& budget) {
  static const std::vector<std::string> strings = {"first", "", "third \xC3\xA9"};
  static const std::vector<NumberFormatKind> formats = {NumberFormatKind::Number, NumberFormatKind::DateTime,
                                                        NumberFormatKind::Duration, NumberFormatKind::Time};
  const XlsxSheetContext context{strings, formats, DateSystem::Base1900};
  const std::filesystem::path path = "/in/fuzz.xlsx";
  std::uint64_t text_total = 0;
  SheetBuilder builder("Sheet1", path, budget, text_total);
  auto reading = read_xlsx_worksheet(text, "xl/worksheets/sheet1.xml", builder, context, path, budget, piece_bytes);
  if (!reading) return {std::nullopt, std::move(reading).error()};
  std::uint64_t cells = 0;
  auto sheet = builder.finish(cells);
  if (!sheet) return {std::nullopt, std::move(sheet).error()};
  return {std::move(*sheet), std::nullopt};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SheetBudget budget;
  budget.cancellation = new_cancel_flag();
  budget.intake_limits.max_decode_alloc_bytes = 64ull << 20;
  budget.engine_limits.max_output_entries = 10000;
  budget.engine_limits.max_output_depth = 128;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const Outcome whole = read_part(text, std::numeric_limits<std::size_t>::max(), budget);
  const Outcome pieces = read_part(text, 64, budget);
  if (whole.sheet.has_value() != pieces.sheet.has_value()) __builtin_trap();
  if (whole.sheet && !(*whole.sheet == *pieces.sheet)) __builtin_trap();
  if (whole.error && (whole.error->kind != pieces.error->kind || whole.error->detail != pieces.error->detail)) {
    __builtin_trap();
  }
  return 0;
}
