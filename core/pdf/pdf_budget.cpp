/*
 * Turns a job's limits into one value and measures work against it. pdf_budget_from_job fills the
 * value; the checks then only read it, and nothing is subtracted or remembered between calls. Byte
 * charges and page counts go through pdf_check_deadline first, so a cancelled or late job stops
 * there whatever its figures. The page, nesting and object ceilings combine a job's own limit with
 * a fixed cap, and the smaller one wins.
 */
#include "core/pdf/pdf_budget.h"

#include <algorithm>
#include <limits>

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMaxPages = 10000;
constexpr std::uint64_t kMaxNesting = 100;
constexpr std::uint64_t kMaxObjects = 100000;

MonotonicInstant read_budget_clock(const PdfBudget& budget) {
  return budget.clock ? budget.clock() : std::chrono::steady_clock::now();
}

// The deadline check, then one figure against one limit.
Result<void> charge(const PdfBudget& budget, std::uint64_t bytes, std::uint64_t limit,
                    const std::filesystem::path& path, std::string_view failure) {
  QV_TRY(pdf_check_deadline(budget, path));
  // A figure equal to the limit still passes.
  if (bytes > limit) return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path, failure));
  return {};
}

}  // namespace

Error pdf_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(kind, kPdfOperation, path, detail);
}

std::uint64_t pdf_saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // The builtin returns true on overflow and leaves the wrapped sum in `sum`, which is then
  // discarded.
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t pdf_saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

PdfBudget pdf_budget_from_job(const JobContext& context) {
  PdfBudget budget;
  budget.cancel = context.cancel;
  budget.input_byte_limit = context.intake_limits.max_input_bytes;
  budget.archive_input_byte_limit = context.intake_limits.max_archive_input_bytes;
  budget.stream_input_byte_limit = context.intake_limits.max_stream_input_bytes;
  budget.allocation_limit = context.intake_limits.max_decode_alloc_bytes;
  budget.max_image_side = context.intake_limits.max_image_side;
  budget.output_byte_limit = context.engine_limits.max_output_bytes;
  budget.entry_limit = context.engine_limits.max_output_entries;
  budget.depth_limit = context.engine_limits.max_output_depth;
  budget.timeout = context.engine_limits.wall_clock_limit;
  budget.clock = context.clock;
  // The clock must be set before this line. Otherwise the start would come from the steady clock
  // while later checks read the job's clock, and the two could not be compared.
  budget.started = read_budget_clock(budget);
  // Goes with the start taken just above: with 45 seconds left now, the deadline falls 45 seconds
  // after `started`, however long the job ran before.
  budget.time_left = job_time_remaining(context);
  return budget;
}

Result<void> pdf_check_deadline(const PdfBudget& budget, const std::filesystem::path& path) {
  if (budget.cancel && budget.cancel->load() == CancelState::Requested) {
    return std::unexpected(pdf_error(ErrorKind::Cancelled, path, "cancellation requested"));
  }
  const MonotonicInstant now = read_budget_clock(budget);
  // A reading before the start counts as no time passed. A negative figure would be below a time
  // left of zero and let a budget without time pass.
  const std::chrono::nanoseconds elapsed =
      now < budget.started ? std::chrono::nanoseconds::zero() : now - budget.started;
  // Using up the time exactly already fails.
  if (elapsed < budget.time_left) return {};
  return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path, "PDF job deadline exceeded"));
}

Result<void> pdf_charge_output_bytes(const PdfBudget& budget, std::uint64_t bytes,
                                     const std::filesystem::path& path) {
  return charge(budget, bytes, budget.output_byte_limit, path, "PDF output byte limit exceeded");
}

Result<void> pdf_charge_allocation(const PdfBudget& budget, std::uint64_t bytes,
                                   const std::filesystem::path& path) {
  return charge(budget, bytes, budget.allocation_limit, path, "PDF allocation limit exceeded");
}

Result<void> pdf_charge_output_and_allocation(const PdfBudget& budget, std::uint64_t bytes,
                                              const std::filesystem::path& path) {
  QV_TRY(pdf_charge_output_bytes(budget, bytes, path));
  // An output of 10 MB needs an allocation limit of at least 40 MB. The saturating product keeps a
  // huge size from wrapping to a small charge.
  return pdf_charge_allocation(budget, pdf_saturating_mul(bytes, 4), path);
}

Result<void> pdf_check_page_count(const PdfBudget& budget, std::uint64_t pages,
                                  const std::filesystem::path& path) {
  QV_TRY(pdf_check_deadline(budget, path));
  if (pages == 0) {
    return std::unexpected(pdf_error(ErrorKind::UnsupportedInput, path, "PDF has no pages"));
  }
  if (pages > pdf_page_count_ceiling(budget)) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF page count limit exceeded"));
  }
  return {};
}

std::uint64_t pdf_source_read_limit(const PdfBudget& budget) { return budget.input_byte_limit; }

std::uint64_t pdf_page_count_ceiling(const PdfBudget& budget) {
  return std::min(kMaxPages, budget.entry_limit);
}

std::uint64_t pdf_nesting_ceiling(const PdfBudget& budget) {
  return std::min(budget.depth_limit, kMaxNesting);
}

std::uint64_t pdf_object_count_ceiling(const PdfBudget& budget) {
  // An entry limit of 1,000 gives 16,000 objects; 10,000 would give 160,000 and is cut to 100,000.
  // Without saturation a very large entry limit could wrap to a tiny ceiling.
  return std::min(pdf_saturating_mul(budget.entry_limit, 16), kMaxObjects);
}

}  // namespace quorvanta::core
