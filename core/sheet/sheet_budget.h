// SheetBudget: the ceilings every spreadsheet job is walked under, taken once
// from the job's limits, with a second handle on its cancellation flag and
// its deadline.
//
// The checks below are called once per ZIP member read, XML tag, compound-file
// sector, BIFF record and cell: each is a few comparisons and a clock read and
// allocates only when it fails. A budget belongs to one job's worker thread;
// only the cancellation flag is shared, and the budget never changes after
// construction (the callers keep the running totals).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "core/job/job_context.h"

namespace quorvanta::core::sheet {

inline constexpr std::string_view kSheetOperation = "convert spreadsheet";
inline constexpr std::uint32_t kSheetMaxRows = 1'048'576;
inline constexpr std::uint32_t kSheetMaxColumns = 16'384;
// The walks and the cell stores check cancellation at every tag or cell and
// read the clock for the deadline once every this many: reading it at each of
// a large sheet's millions costs more than the work between two reads.
inline constexpr std::uint64_t kSheetChecksPerClockRead = 256;

// The shares of the job's allocation limit the decoded bytes and the cells
// may take. With the default 1 GiB: 256 MiB of decompressed parts and texts
// and 8,388,608 cells (a cell and its place take about 64 bytes, held twice
// at most: the workbook written and the one read back), which admits the
// ordinary workbooks of tens of megabytes.
inline constexpr std::uint64_t kSheetByteShare = 4;
inline constexpr std::uint64_t kSheetCellShare = 128;

struct SheetBudget {
  CancelFlag cancellation;
  IntakeLimits intake_limits;
  EngineLimits engine_limits;
  std::chrono::nanoseconds time_limit{0};
  MonotonicInstant deadline;
  MonotonicClock clock;  // empty: the steady clock

  // allocation limit / kSheetByteShare: bytes the decoded spreadsheet may take.
  std::uint64_t byte_ceiling() const { return intake_limits.max_decode_alloc_bytes / kSheetByteShare; }
  // allocation limit / kSheetCellShare: cells over all sheets.
  std::uint64_t cell_ceiling() const { return intake_limits.max_decode_alloc_bytes / kSheetCellShare; }
  std::uint64_t entry_limit() const { return engine_limits.max_output_entries; }
  std::uint64_t depth_limit() const { return engine_limits.max_output_depth; }
  bool cancelled() const {
    return cancellation && cancellation->load() == CancelState::Requested;
  }
};

// An Error of the spreadsheet walks: operation "convert spreadsheet".
Error sheet_error(ErrorKind kind, const std::filesystem::path& path, std::string detail);

// The deadline is the context's clock now plus the job's remaining time
// (zero once it has run out, so the first check fails).
SheetBudget sheet_budget_from_job(const JobContext& context);

// Cancelled "cancellation requested", then LimitsExceeded "job deadline exceeded".
Result<void> check_sheet_deadline(const SheetBudget& budget, const std::filesystem::path& path);

// `bytes` is the caller's running total; a total equal to the byte ceiling
// passes. The byte ceiling is tested before cancellation and the deadline.
Result<void> charge_sheet_bytes(const SheetBudget& budget, std::uint64_t bytes,
                                const std::filesystem::path& path);

// Adds rows x columns to `total` (saturating; stored even when the ceiling
// then fails) after the deadline and the per-sheet size checks.
Result<void> check_sheet_cells(const SheetBudget& budget, std::uint32_t rows,
                               std::uint32_t columns, std::uint64_t& total,
                               const std::filesystem::path& path);

// Reads `file` from its current position to its end through one 8192-byte
// buffer, refusing more than min(input or output byte limit, byte ceiling).
Result<std::string> read_spreadsheet_bounded(const SheetBudget& budget, ByteReader& file,
                                             const std::filesystem::path& path,
                                             bool reading_output);

}  // namespace quorvanta::core::sheet
