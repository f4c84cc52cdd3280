#include "core/job/job_context.h"

#include <sys/stat.h>

#include <cmath>

namespace quorvanta::core {
namespace {

MonotonicInstant now(const JobContext& context) {
  return context.clock ? context.clock() : std::chrono::steady_clock::now();
}

std::chrono::nanoseconds elapsed(const JobContext& context) {
  const MonotonicInstant current = now(context);
  if (current < context.started) return std::chrono::nanoseconds::zero();
  return current - context.started;
}

}  // namespace

JobContext new_job_context(const PlannedJob& plan, EngineLimits engine_limits, CancelFlag cancel,
                           std::shared_ptr<ProgressSink> sink, MonotonicClock clock) {
  JobContext context;
  struct stat status {};
  if (::stat(plan.destination.c_str(), &status) == 0) {
    context.destination_identity = FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                                                  static_cast<std::uint64_t>(status.st_ino)};
  }
  context.intake_limits = plan.limits;
  context.engine_limits = engine_limits;
  context.plan = &plan;
  context.cancel = std::move(cancel);
  context.progress_sink = std::move(sink);
  context.clock = std::move(clock);
  context.started = now(context);
  return context;
}

std::filesystem::path job_error_path(const JobContext& context) {
  if (context.plan == nullptr || context.plan->inputs.empty()) return {};
  return context.plan->inputs.front().path;
}

Result<void> check_job_deadline(const JobContext& context) {
  const std::filesystem::path path = job_error_path(context);
  QV_TRY(check_cancel_flag(context.cancel, path));
  if (elapsed(context) >= context.engine_limits.wall_clock_limit) {
    return std::unexpected(
        error_new(ErrorKind::LimitsExceeded, "check job deadline", path, "wall-clock timeout"));
  }
  return {};
}

void job_report_fraction(JobContext& context, JobStage stage, float fraction) {
  if (!std::isnan(context.last_fraction) && context.last_fraction > fraction) {
    fraction = context.last_fraction;
  }
  context.last_fraction = fraction;
  if (context.progress_sink) context.progress_sink->report(stage, fraction);
}

Result<void> job_report_stage(JobContext& context, JobStage stage) {
  QV_TRY(check_job_deadline(context));
  if (stage == JobStage::Commit) return {};
  job_report_fraction(context, stage, stage_fraction(stage));
  return {};
}

std::chrono::nanoseconds job_time_remaining(const JobContext& context) {
  const auto spent = elapsed(context);
  if (spent >= context.engine_limits.wall_clock_limit) return std::chrono::nanoseconds::zero();
  return context.engine_limits.wall_clock_limit - spent;
}

}  // namespace quorvanta::core
