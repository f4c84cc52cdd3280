// What the desktop needs of the worker pool, and the job-event forwarder
// thread "quorvanta-events".
//
// The pool itself lives elsewhere; the desktop talks to it through JobPool.
// StandInJobPool is the least implementation (no engines: it runs nothing
// and only reports cancel and shutdown) until the real pool is connected.
// JobPool implementations are thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/pool/job_state.h"

namespace quorvanta::desktop::app {

using JobId = std::uint64_t;

// One event of the pool: a job's new state, its progress, or its outputs.
struct JobEvent {
  JobId job = 0;
  std::string state;  // "queued", "running", "committing", "succeeded", "failed", "cancelled"
  std::optional<double> progress;
  std::vector<std::filesystem::path> paths;  // outputs to examine, when any
  std::uint64_t batch = 0;
  core::JobState pool_state = core::JobQueued{};  // the pool's own state, with report or error
  bool operator==(const JobEvent&) const = default;
};

class JobPool {
 public:
  virtual ~JobPool() = default;
  // Asks every known job to cancel; returns how many were asked.
  virtual std::size_t cancel_all() = 0;
  virtual bool cancel_job(JobId job) = 0;
  // Stops accepting work and joins the workers. Idempotent.
  virtual void shutdown() = 0;
  // The next event, waiting at most `timeout`; none on timeout. An error
  // when the event side is gone.
  virtual std::expected<std::optional<JobEvent>, std::string> receive_event(
      std::chrono::milliseconds timeout) = 0;
};

// A pool without engines: nothing runs, events can be pushed by tests.
class StandInJobPool final : public JobPool {
 public:
  explicit StandInJobPool(std::size_t workers) : workers_(workers) {}
  std::size_t cancel_all() override;
  bool cancel_job(JobId job) override;
  void shutdown() override;
  std::expected<std::optional<JobEvent>, std::string> receive_event(
      std::chrono::milliseconds timeout) override;

  void push_event(JobEvent event);
  std::size_t workers() const { return workers_; }
  int cancel_all_calls() const { return cancel_all_calls_; }
  bool is_shut_down() const { return shut_down_; }

 private:
  std::size_t workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<JobEvent> events_;
  std::atomic<int> cancel_all_calls_{0};
  std::atomic<bool> shut_down_{false};
};

// min(available parallelism, 4), 1 when no figure is available.
std::size_t worker_count(std::optional<unsigned> available_parallelism);

// Body of "quorvanta-events": waits for events 100 ms at a time, checks the
// stop flag after every wait, hands each event to `send`; ends when the flag
// is set, the event side is gone, or `send` fails.
void forward_job_events(JobPool& pool, const std::atomic<bool>& stop,
                        const std::function<bool(JobEvent)>& send);

std::expected<std::thread, std::string> spawn_job_event_forwarder(
    std::shared_ptr<JobPool> pool, std::shared_ptr<std::atomic<bool>> stop,
    std::function<bool(JobEvent)> send);

// The shutdown of the job runtime: cancel every job, shut the pool down,
// set the stop flag, join the settings writer when given.
void shutdown_job_runtime(JobPool& pool, std::atomic<bool>& stop,
                          std::optional<std::thread> settings_writer);

}  // namespace quorvanta::desktop::app
