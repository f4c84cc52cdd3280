// PdfBudget: the one way PDF code reads a job's limits, and the checks every
// loader, walker, writer and renderer of a PDF job calls before and during its
// work.
//
// A budget is a plain value made once per job; copies share the job's
// cancellation flag and keep the same start and time left, so every copy sees
// the same cancellation and the same deadline. Every check tests cancellation
// first, then the deadline, then the limit in question; charges compare the
// one figure they are given with a limit (callers add up their own totals).
// Failures carry the operation "process PDF" and the caller's path.
//
// Thread-safety: the checks only read the budget and load the cancellation
// flag, so copies can be used on several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

inline constexpr std::string_view kPdfOperation = "process PDF";

struct PdfBudget {
  CancelFlag cancel;  // the job's own flag; null means never cancelled
  std::uint64_t input_byte_limit = 0;
  std::uint64_t archive_input_byte_limit = 0;
  std::uint64_t stream_input_byte_limit = 0;
  std::uint64_t allocation_limit = 0;
  std::uint32_t max_image_side = 0;
  std::uint64_t output_byte_limit = 0;
  std::uint64_t entry_limit = 0;
  std::uint64_t depth_limit = 0;
  std::chrono::nanoseconds timeout{0};
  MonotonicInstant started;
  std::chrono::nanoseconds time_left{0};
  // The job's monotonic clock (empty: the steady clock), read by every check.
  MonotonicClock clock;
};

// Takes the job's flag, limits, clock and remaining time. Cannot fail.
PdfBudget pdf_budget_from_job(const JobContext& context);

// An error of PDF code: operation "process PDF", no I/O kind.
Error pdf_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail);

// Cancelled "cancellation requested", then LimitsExceeded "PDF job deadline
// exceeded" once the time left is used up (a budget with no time left fails
// every check).
Result<void> pdf_check_deadline(const PdfBudget& budget, const std::filesystem::path& path);

// The deadline check, then "PDF output byte limit exceeded" above
// output_byte_limit.
Result<void> pdf_charge_output_bytes(const PdfBudget& budget, std::uint64_t bytes,
                                     const std::filesystem::path& path);

// The deadline check, then "PDF allocation limit exceeded" above
// allocation_limit.
Result<void> pdf_charge_allocation(const PdfBudget& budget, std::uint64_t bytes,
                                   const std::filesystem::path& path);

// The output charge with `bytes`, then the allocation charge with 4 x `bytes`.
Result<void> pdf_charge_output_and_allocation(const PdfBudget& budget, std::uint64_t bytes,
                                              const std::filesystem::path& path);

// The deadline check; 0 pages is UnsupportedInput "PDF has no pages"; more
// than pdf_page_count_ceiling is "PDF page count limit exceeded".
Result<void> pdf_check_page_count(const PdfBudget& budget, std::uint64_t pages,
                                  const std::filesystem::path& path);

// Derived limits shared by the PDF code.
// input_byte_limit: the largest source a job takes. A source is mapped, not
// read into memory; its load charges what it really holds (pdf_load.h).
std::uint64_t pdf_source_read_limit(const PdfBudget& budget);
// min(10,000, entry_limit).
std::uint64_t pdf_page_count_ceiling(const PdfBudget& budget);
// min(depth_limit, 100): how deep any recursive walk may go.
std::uint64_t pdf_nesting_ceiling(const PdfBudget& budget);
// min(16 x entry_limit, 100,000).
std::uint64_t pdf_object_count_ceiling(const PdfBudget& budget);

// Arithmetic of the limits: results stop at the largest u64 instead of
// wrapping.
std::uint64_t pdf_saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t pdf_saturating_mul(std::uint64_t a, std::uint64_t b);

}  // namespace quorvanta::core
