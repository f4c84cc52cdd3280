#include "core/imaging/imaging_job.h"

#include <algorithm>
#include <cmath>

namespace quorvanta::core {

MonotonicInstant monotonic_now() { return std::chrono::steady_clock::now(); }

float imaging_stage_fraction(ImagingStage stage) {
  switch (stage) {
    case ImagingStage::Sniff: return 0.05F;
    case ImagingStage::Decode: return 0.15F;
    case ImagingStage::Transform: return 0.40F;
    case ImagingStage::Encode: return 0.50F;
    case ImagingStage::Validate: return 0.80F;
    case ImagingStage::SourceCheck: return 0.90F;
    case ImagingStage::Commit: return 0.95F;
  }
  return 0.05F;
}

StandaloneImagingJob::StandaloneImagingJob(ImagingLimits limits,
                                           std::chrono::nanoseconds wall_clock_limit,
                                           std::filesystem::path path, MonotonicClock clock)
    : limits_(limits),
      wall_clock_limit_(wall_clock_limit),
      path_(std::move(path)),
      clock_(std::move(clock)),
      started_(clock_()),
      flag_(std::make_shared<std::atomic<std::uint8_t>>(0)) {}

CancelCheck StandaloneImagingJob::cancel_check() const {
  return [flag = flag_](const std::filesystem::path& path) -> Result<void> {
    switch (flag->load()) {
      case 0: return {};
      case 1:
        return std::unexpected(
            error_new(ErrorKind::Cancelled, "cancel conversion", path, "cancellation requested"));
      default:
        return std::unexpected(
            error_new(ErrorKind::InvalidTransition, "start conversion", path, "token is single-use"));
    }
  };
}

Result<void> StandaloneImagingJob::check_deadline() {
  QV_TRY(cancel_check()(path_));
  const auto elapsed = std::max(clock_() - started_, MonotonicInstant::duration::zero());
  if (elapsed >= wall_clock_limit_) {
    return std::unexpected(
        error_new(ErrorKind::LimitsExceeded, "check job deadline", path_, "wall-clock timeout"));
  }
  return {};
}

Result<void> StandaloneImagingJob::report_stage(ImagingStage stage) {
  QV_TRY(check_deadline());
  if (stage == ImagingStage::Commit) {
    return {};
  }
  float fraction = imaging_stage_fraction(stage);
  if (!std::isnan(last_fraction_)) {
    fraction = std::max(fraction, last_fraction_);
  }
  last_fraction_ = fraction;
  if (sink_) {
    sink_(stage, fraction);
  }
  return {};
}

std::chrono::nanoseconds StandaloneImagingJob::time_remaining() const {
  const auto elapsed = std::max(clock_() - started_, MonotonicInstant::duration::zero());
  if (elapsed >= wall_clock_limit_) {
    return std::chrono::nanoseconds::zero();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall_clock_limit_ - elapsed);
}

}  // namespace quorvanta::core
