// ProgressTracker: turns the bytes an archive job processes into progress
// fractions within a range of one job stage, at most one report per 1 % of
// the total plus one whenever 500 ms have passed.
//
// Used by one thread at a time (the job's worker, or the framework's check).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/job/job_context.h"
#include "core/job/job_stage.h"

namespace quorvanta::engines::archive {

// Where a tracker's reports go: the job's clamped forwarder, or a check's
// own progress callback.
using StageProgress = std::function<void(core::JobStage, float)>;

class ProgressTracker {
 public:
  ProgressTracker(core::JobStage stage, std::uint64_t total, float from, float to,
                  StageProgress sink, core::MonotonicClock clock = {});

  // A new range: done and last reported back to 0, the report time now.
  void begin(core::JobStage stage, std::uint64_t total, float from, float to);
  void set_total(std::uint64_t total);
  void advance(std::uint64_t bytes);

  std::uint64_t total() const { return total_; }
  std::uint64_t done() const { return done_; }

 private:
  core::MonotonicInstant now() const;

  core::JobStage stage_;
  std::uint64_t total_ = 1;
  std::uint64_t done_ = 0;
  std::uint64_t last_reported_ = 0;
  float from_ = 0.0F;
  float to_ = 1.0F;
  core::MonotonicInstant last_report_time_;
  StageProgress sink_;
  core::MonotonicClock clock_;
};

}  // namespace quorvanta::engines::archive
