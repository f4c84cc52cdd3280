/*
 * Builds a job's spreadsheet budget and enforces it. sheet_budget_from_job fixes the limits and
 * the deadline once; the check functions then compare the caller's running totals, the
 * cancellation flag and the clock against them. check_sheet_deadline is the common step of the
 * byte and cell checks, while read_spreadsheet_bounded makes its own tests around each read.
 * Failures made here go through sheet_error, except those of the file read itself.
 */
#include "core/sheet/sheet_budget.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quorvanta::core::sheet {

namespace {

MonotonicInstant now_of(const SheetBudget& budget) {
  return budget.clock ? budget.clock() : std::chrono::steady_clock::now();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace

Error sheet_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return error_new(kind, kSheetOperation, path, std::move(detail));
}

SheetBudget sheet_budget_from_job(const JobContext& context) {
  SheetBudget budget;
  budget.cancellation = context.cancel;
  budget.intake_limits = context.intake_limits;
  budget.engine_limits = context.engine_limits;
  budget.time_limit = context.engine_limits.wall_clock_limit;
  budget.clock = context.clock;
  // The clock must be set before this line, since now_of reads it from the budget; otherwise the
  // deadline would be taken from the steady clock and later compared with another.
  budget.deadline = now_of(budget) + job_time_remaining(context);
  return budget;
}

Result<void> check_sheet_deadline(const SheetBudget& budget, const std::filesystem::path& path) {
  // Cancellation comes first, so a job both cancelled and late reports Cancelled.
  if (budget.cancelled()) {
    return std::unexpected(sheet_error(ErrorKind::Cancelled, path, "cancellation requested"));
  }
  if (now_of(budget) >= budget.deadline) {
    return std::unexpected(sheet_error(ErrorKind::LimitsExceeded, path, "job deadline exceeded"));
  }
  return {};
}

Result<void> charge_sheet_bytes(const SheetBudget& budget, std::uint64_t bytes,
                                const std::filesystem::path& path) {
  if (bytes > budget.byte_ceiling()) {
    return std::unexpected(sheet_error(ErrorKind::LimitsExceeded, path,
                                       "spreadsheet byte allocation budget exceeded"));
  }
  return check_sheet_deadline(budget, path);
}

Result<void> check_sheet_cells(const SheetBudget& budget, std::uint32_t rows,
                               std::uint32_t columns, std::uint64_t& total,
                               const std::filesystem::path& path) {
  QV_TRY(check_sheet_deadline(budget, path));
  if (rows > kSheetMaxRows || columns > kSheetMaxColumns) {
    return std::unexpected(
        sheet_error(ErrorKind::LimitsExceeded, path, "row or column limit exceeded"));
  }
  // One factor is widened before multiplying, as a full sheet of 1048576 x 16384 is 2^34 cells and
  // would wrap in 32 bits. With a ceiling of 8388608, 1048576 rows of 8 columns just pass and a
  // ninth column fails.
  total = saturating_add(total, std::uint64_t{rows} * columns);
  if (total > budget.cell_ceiling()) {
    return std::unexpected(
        sheet_error(ErrorKind::LimitsExceeded, path, "total cell allocation limit exceeded"));
  }
  return {};
}

Result<std::string> read_spreadsheet_bounded(const SheetBudget& budget, ByteReader& file,
                                             const std::filesystem::path& path,
                                             bool reading_output) {
  const std::uint64_t ceiling =
      std::min(reading_output ? budget.engine_limits.max_output_bytes
                              : budget.intake_limits.max_input_bytes,
               budget.byte_ceiling());
  const auto cancelled = [&] {
    return std::unexpected(sheet_error(ErrorKind::Cancelled, path, "cancellation requested"));
  };
  if (budget.cancelled()) return cancelled();
  std::string bytes;
  std::array<char, 8192> buffer{};
  for (;;) {
    if (now_of(budget) >= budget.deadline) {
      return std::unexpected(sheet_error(ErrorKind::LimitsExceeded, path, "job deadline exceeded"));
    }
    auto read = file.read(buffer);
    if (!read) {
      return std::unexpected(error_from_io("read spreadsheet", path, std::move(read).error(), false));
    }
    // A read of zero bytes is the end of the file, so an empty file gives an empty string.
    if (*read == 0) return bytes;
    // Tested before the append, so the string never grows past the ceiling; a file of exactly that
    // size passes.
    if (saturating_add(bytes.size(), *read) > ceiling) {
      return std::unexpected(sheet_error(ErrorKind::LimitsExceeded, path,
                                         "encoded spreadsheet byte limit exceeded"));
    }
    bytes.append(buffer.data(), *read);
    // Tested again after the read, which may have taken long enough for a request to arrive.
    if (budget.cancelled()) return cancelled();
  }
}

}  // namespace quorvanta::core::sheet
