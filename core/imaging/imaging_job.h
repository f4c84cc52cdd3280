// ImagingJob: what the imaging code needs of the job it runs for.
//
// Imaging reads the job's limits, checks its deadline and cancellation, and
// reports encode progress. The job framework's context is adapted to this
// interface; StandaloneImagingJob is a complete implementation for callers that
// run imaging outside the worker pool (tests, benchmarks, tools).
//
// Thread-safety: an ImagingJob is used by the one thread that runs the job; the
// CancelCheck it hands out may be called from that thread while another thread
// requests cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/error/result.h"

namespace quorvanta::core {

using MonotonicInstant = std::chrono::steady_clock::time_point;
// Reads the monotonic clock; injectable so that deadlines can be tested.
using MonotonicClock = std::function<MonotonicInstant()>;

MonotonicInstant monotonic_now();

// Asks the job's cancellation token: nothing while the job runs, the token's
// error (Cancelled "cancellation requested") once cancellation was requested.
// Copies share the one token.
using CancelCheck = std::function<Result<void>(const std::filesystem::path&)>;

// The job budgets imaging reads.
struct ImagingLimits {
  std::uint64_t max_alloc = 536870912;          // decoders' allocation budget
  std::uint32_t max_image_side = 65535;         // largest width and height
  std::uint64_t max_output_bytes = 536870912;   // largest encoded output
  std::uint64_t max_output_entries = 10000;
  std::uint64_t max_output_depth = 128;
};

// The job stages, numbered from 0, with their fixed progress fractions.
enum class ImagingStage : std::uint8_t { Sniff, Decode, Transform, Encode, Validate, SourceCheck, Commit };

class ImagingJob {
 public:
  virtual ~ImagingJob() = default;

  virtual const ImagingLimits& limits() const = 0;
  // The job's deadline check: cancellation first, then the wall clock.
  virtual Result<void> check_deadline() = 0;
  // Checks the deadline, then reports the stage's fraction (never decreasing).
  virtual Result<void> report_stage(ImagingStage stage) = 0;
  // Time left until the job's deadline, zero once it has passed.
  virtual std::chrono::nanoseconds time_remaining() const = 0;
  // A new reference to the job's cancellation token.
  virtual CancelCheck cancel_check() const = 0;
  // The clock the bounded adapters read.
  virtual MonotonicClock clock() const { return monotonic_now; }
};

// A self-contained job: a cancellation flag, a wall-clock budget measured from
// construction, limits and an optional progress callback.
class StandaloneImagingJob final : public ImagingJob {
 public:
  StandaloneImagingJob(ImagingLimits limits, std::chrono::nanoseconds wall_clock_limit,
                       std::filesystem::path path = {}, MonotonicClock clock = monotonic_now);

  const ImagingLimits& limits() const override { return limits_; }
  ImagingLimits& mutable_limits() { return limits_; }
  Result<void> check_deadline() override;
  Result<void> report_stage(ImagingStage stage) override;
  std::chrono::nanoseconds time_remaining() const override;
  CancelCheck cancel_check() const override;
  MonotonicClock clock() const override { return clock_; }

  void request_cancel() { flag_->store(1); }
  float last_fraction() const { return last_fraction_; }
  void on_progress(std::function<void(ImagingStage, float)> sink) { sink_ = std::move(sink); }

 private:
  ImagingLimits limits_;
  std::chrono::nanoseconds wall_clock_limit_;
  std::filesystem::path path_;
  MonotonicClock clock_;
  MonotonicInstant started_;
  std::shared_ptr<std::atomic<std::uint8_t>> flag_;
  float last_fraction_ = 0.0F;
  std::function<void(ImagingStage, float)> sink_;
};

float imaging_stage_fraction(ImagingStage stage);

}  // namespace quorvanta::core
