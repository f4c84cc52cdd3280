/*
 * Adds up processed bytes and calls the sink once enough bytes or enough time have passed since
 * the last report. begin starts a new range, while set_total changes only the total and keeps the
 * counts.
 */
#include "engines/archive/progress_tracker.h"

#include <algorithm>
#include <utility>

#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

namespace {
constexpr auto kReportInterval = std::chrono::milliseconds(500);
}  // namespace

ProgressTracker::ProgressTracker(core::JobStage stage, std::uint64_t total, float from, float to,
                                 StageProgress sink, core::MonotonicClock clock)
    : stage_(stage), sink_(std::move(sink)), clock_(std::move(clock)) {
  // Runs after clock_ is initialised, because begin reads the time.
  begin(stage, total, from, to);
}

core::MonotonicInstant ProgressTracker::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ProgressTracker::begin(core::JobStage stage, std::uint64_t total, float from, float to) {
  stage_ = stage;
  total_ = std::max<std::uint64_t>(total, 1);
  from_ = from;
  to_ = to;
  done_ = 0;
  last_reported_ = 0;
  last_report_time_ = now();
}

void ProgressTracker::set_total(std::uint64_t total) { total_ = std::max<std::uint64_t>(total, 1); }

void ProgressTracker::advance(std::uint64_t bytes) {
  done_ = sat_add(done_, bytes);
  // One percent rounded up and at least 1: a total of 250 gives 3, a total of 50 gives 1.
  const std::uint64_t step = std::max<std::uint64_t>(total_ / 100 + (total_ % 100 != 0 ? 1 : 0), 1);
  const core::MonotonicInstant current = now();
  if (sat_sub(done_, last_reported_) < step) {
    // A clock that went backwards reports nothing.
    if (current < last_report_time_ || current - last_report_time_ < kReportInterval) return;
  }
  // Bytes beyond the total stay at the end of the range. Halfway through a range from 0.2 to 0.6
  // gives 0.4.
  const double ratio = std::min(static_cast<double>(done_) / static_cast<double>(total_), 1.0);
  const float fraction = from_ + static_cast<float>(ratio) * (to_ - from_);
  last_reported_ = done_;
  last_report_time_ = current;
  if (sink_) sink_(stage_, fraction);
}

}  // namespace quorvanta::engines::archive
