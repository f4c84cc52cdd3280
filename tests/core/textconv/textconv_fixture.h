// Budgets with a hand-driven clock, and generated cue lists, for the text
// conversion tests.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/job_context.h"
#include "core/textconv/cue.h"
#include "core/textconv/cue_wrap.h"
#include "core/textconv/text_budget.h"

namespace quorvanta::core {

// Readable failure messages.
void PrintTo(const Cue& cue, std::ostream* out);
void PrintTo(const CueLine& line, std::ostream* out);

}  // namespace quorvanta::core

namespace quorvanta::testing {

// A monotonic clock that moves only when told.
class ManualClock {
 public:
  core::MonotonicClock clock() const {
    return [now = now_] { return *now; };
  }
  void advance(std::chrono::nanoseconds step) { *now_ += step; }

 private:
  std::shared_ptr<core::MonotonicInstant> now_ =
      std::make_shared<core::MonotonicInstant>(std::chrono::hours(1));
};

// A budget with the default text-job limits (10,000 entries, depth 128,
// 300 s), a running cancellation flag and `clock` (a fixed clock when null).
core::TextBudget test_budget(const ManualClock* clock = nullptr);

// A standalone page: the page head, `body` and the page tail.
std::string page(std::string_view body);

// `piece` `count` times over.
std::string repeat(std::string_view piece, std::size_t count);

// Cue lists whose texts clean_cue_text leaves unchanged and which hold no
// blank line, with end >= start; times up to `max_ms`.
std::vector<core::Cue> generated_cues(std::mt19937& random, std::uint64_t max_ms);

}  // namespace quorvanta::testing
