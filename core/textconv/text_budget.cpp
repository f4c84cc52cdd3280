/*
 * Turns a job's limits and clock into one budget and enforces it while text is converted.
 * text_budget_from_context takes the time left and a start reading once; later checks compare the
 * clock with that start and leave the budget unchanged. The entry, element and output checks run
 * text_check_deadline first, so cancellation or lateness is reported ahead of a count or size
 * limit.
 */
#include "core/textconv/text_budget.h"

#include <time.h>

#include <algorithm>

namespace quorvanta::core {
namespace {

constexpr std::uint64_t kReadCapCeiling = 16 * 1024 * 1024;

// The start reading and the later ones both come through here, so they share a clock and can be
// subtracted.
MonotonicInstant budget_now(const TextBudget& budget) {
  if (budget.clock) return budget.clock();
  // CLOCK_MONOTONIC_COARSE counts from the same origin as steady_clock, at
  // the resolution of the scheduler tick, for a fraction of the cost.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return MonotonicInstant(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

bool deadline_passed(const TextBudget& budget) {
  const MonotonicInstant now = budget_now(budget);
  // A reading earlier than the start counts as no time elapsed.
  const std::chrono::nanoseconds elapsed =
      now < budget.start ? std::chrono::nanoseconds::zero() : now - budget.start;
  // With zero time remaining, the very first check fails.
  return elapsed >= budget.remaining;
}

Error text_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return error_with_detail(kind, kTextOperation, path, detail);
}

}  // namespace

TextBudget text_budget_from_context(const JobContext& context) {
  TextBudget budget;
  budget.cancellation = context.cancel;
  budget.intake_limits = context.intake_limits;
  budget.engine_limits = context.engine_limits;
  budget.deadline = context.engine_limits.wall_clock_limit;
  budget.clock = context.clock;
  budget.remaining = job_time_remaining(context);
  // Must follow the clock assignment: budget_now picks its clock from the budget, and a start from
  // another clock would make elapsed times meaningless.
  budget.start = budget_now(budget);
  return budget;
}

std::uint64_t text_read_cap(const TextBudget& budget) {
  // An allocation limit of 1 GiB gives 8 MiB here; the fixed ceiling can decide only from 2 GiB
  // upwards.
  return std::min({budget.intake_limits.max_input_bytes,
                   budget.intake_limits.max_decode_alloc_bytes / 128, kReadCapCeiling});
}

std::uint64_t text_output_cap(const TextBudget& budget) {
  return std::min(budget.intake_limits.max_decode_alloc_bytes / 8,
                  budget.engine_limits.max_output_bytes);
}

Result<void> text_check_deadline(const TextBudget& budget, const std::filesystem::path& path) {
  // Tested before the deadline, so a job both cancelled and late reports Cancelled.
  if (budget.cancellation && budget.cancellation->load() == CancelState::Requested) {
    return std::unexpected(text_error(ErrorKind::Cancelled, path, "cancellation requested"));
  }
  if (deadline_passed(budget)) {
    return std::unexpected(
        text_error(ErrorKind::LimitsExceeded, path, "text job deadline exceeded"));
  }
  return {};
}

Result<void> text_check_budget(const TextBudget& budget, std::uint64_t entries,
                               std::uint64_t depth, const std::filesystem::path& path) {
  QV_TRY(text_check_deadline(budget, path));
  if (entries > budget.engine_limits.max_output_entries ||
      depth > budget.engine_limits.max_output_depth) {
    return std::unexpected(
        text_error(ErrorKind::LimitsExceeded, path, "text entry/depth limit exceeded"));
  }
  return {};
}

std::uint64_t text_element_limit(const TextBudget& budget) {
  constexpr std::uint64_t kBytesPerElement = 16;
  // An allocation limit of 256 MiB gives 2 MiB of text, hence 131072 elements, unless the entry
  // limit is higher.
  return std::max(budget.engine_limits.max_output_entries,
                  budget.intake_limits.max_decode_alloc_bytes / 128 / kBytesPerElement);
}

Result<void> text_check_elements(const TextBudget& budget, std::uint64_t elements,
                                 std::uint64_t depth, const std::filesystem::path& path) {
  QV_TRY(text_check_deadline(budget, path));
  if (elements > text_element_limit(budget) || depth > budget.engine_limits.max_output_depth) {
    return std::unexpected(
        text_error(ErrorKind::LimitsExceeded, path, "text entry/depth limit exceeded"));
  }
  return {};
}

Result<void> text_push_output(const TextBudget& budget, std::string& out, std::string_view bytes,
                              const std::filesystem::path& path) {
  QV_TRY(text_check_deadline(budget, path));
  const std::uint64_t cap = text_output_cap(budget);
  // The unsigned subtraction would wrap if `out` were already past the cap, so room is then zero.
  // With a cap of 100 and 90 bytes held, 10 more pass and 11 fail.
  const std::uint64_t room = cap > out.size() ? cap - out.size() : 0;
  if (room < bytes.size()) {
    return std::unexpected(
        text_error(ErrorKind::LimitsExceeded, path, "text output byte/allocation limit exceeded"));
  }
  out.append(bytes);
  return {};
}

}  // namespace quorvanta::core
