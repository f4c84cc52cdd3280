// JobContext: what an engine runs a job with besides the plan: budgets, the
// wall-clock limit, the cancellation flag, the progress sink and the notes
// the engine adds for the report.
//
// A context lives on the job runner's stack for one run and belongs to that
// worker thread; only its CancelFlag is shared with other threads. Progress
// reported through a context never decreases.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/error/report.h"
#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/engine_limits.h"
#include "core/job/job_stage.h"
#include "core/job/limits.h"
#include "core/job/planned_job.h"

namespace quorvanta::core {

using MonotonicInstant = std::chrono::steady_clock::time_point;
// The monotonic clock a context reads; tests supply their own.
using MonotonicClock = std::function<MonotonicInstant()>;

// Receives stage reports; supplied by whoever runs the job.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(JobStage stage, float fraction) = 0;
};

struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

struct JobContext {
  std::optional<FolderIdentity> destination_identity;
  std::vector<ReportNote> job_notes;
  MonotonicInstant started;
  IntakeLimits intake_limits;
  EngineLimits engine_limits;
  const PlannedJob* plan = nullptr;
  CancelFlag cancel;
  std::shared_ptr<ProgressSink> progress_sink;
  float last_fraction = 0.0F;
  MonotonicClock clock;
};

// Builds the context of one run: reads the destination folder's identity
// (following links; absent when that fails), copies the plan's limits and
// starts the clock. A null sink drops reports; an empty clock is the steady
// clock.
JobContext new_job_context(const PlannedJob& plan, EngineLimits engine_limits, CancelFlag cancel,
                           std::shared_ptr<ProgressSink> sink, MonotonicClock clock = {});

// The display path of the plan's first input, empty when there is none.
std::filesystem::path job_error_path(const JobContext& context);

// Cancellation first, then the wall-clock limit (reaching it exactly fails).
Result<void> check_job_deadline(const JobContext& context);

// Checks the deadline, then reports the stage's fraction, never below what
// was reported before. Commit is reported by the job runner, not here.
Result<void> job_report_stage(JobContext& context, JobStage stage);

// Reports `fraction` with `stage`, raised to the highest fraction reported so
// far. Used by validation and publication for their own progress mappings.
void job_report_fraction(JobContext& context, JobStage stage, float fraction);

// The time left before the wall-clock limit, zero once it has passed.
std::chrono::nanoseconds job_time_remaining(const JobContext& context);

}  // namespace quorvanta::core
