// TextBudget: the budget every text reader, converter and writer works under,
// and the three checks they call: deadline and cancellation, entry and depth
// counts, and appends to an output buffer under the output cap.
//
// A budget is built once per job from its JobContext and copied by value into
// whatever outlives the step that made it (an output validator keeps its own
// copy). Copies share only the cancellation flag, which other threads may set
// at any time; the checks only read it. Every failure names the operation
// "convert text" and the path the caller passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/engine_limits.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"

namespace quorvanta::core {

inline constexpr std::string_view kTextOperation = "convert text";

struct TextBudget {
  CancelFlag cancellation;  // shared with the job; may be null (never set)
  IntakeLimits intake_limits;
  EngineLimits engine_limits;
  std::chrono::nanoseconds deadline{};  // the job's wall-clock limit, carried only
  MonotonicInstant start{};
  std::chrono::nanoseconds remaining{};  // the job's time left at `start`
  // The context's clock when it has one; otherwise checks read the coarse
  // monotonic clock, cheap enough to consult once per character.
  MonotonicClock clock;
};

// Builds the budget of a run from its context, now.
TextBudget text_budget_from_context(const JobContext& context);

// min(input byte limit, allocation limit / 128, 16 MiB): the most a text
// engine reads of its input.
std::uint64_t text_read_cap(const TextBudget& budget);

// min(allocation limit / 8, output byte limit).
std::uint64_t text_output_cap(const TextBudget& budget);

// Cancellation ("cancellation requested"), then the deadline ("text job
// deadline exceeded").
Result<void> text_check_deadline(const TextBudget& budget, const std::filesystem::path& path);

// The deadline checks, then `entries` and `depth` against the entry and depth
// limits; a count equal to its limit passes.
Result<void> text_check_budget(const TextBudget& budget, std::uint64_t entries,
                               std::uint64_t depth, const std::filesystem::path& path);

// The elements of one HTML page (or the parse behind it) that a budget admits:
// each is charged 16 bytes of the text's share of the allocation limit
// (allocation / 128), and never fewer than the entry limit.
std::uint64_t text_element_limit(const TextBudget& budget);

// text_check_budget with `elements` counted against text_element_limit.
Result<void> text_check_elements(const TextBudget& budget, std::uint64_t elements,
                                 std::uint64_t depth, const std::filesystem::path& path);

// The deadline checks, then appends `bytes` to `out` unless that would take
// it past the output cap; on failure `out` is unchanged.
Result<void> text_push_output(const TextBudget& budget, std::string& out, std::string_view bytes,
                              const std::filesystem::path& path);

}  // namespace quorvanta::core
