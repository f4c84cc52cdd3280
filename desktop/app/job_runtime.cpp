/*
 * Carries pool events from a JobPool to a callback on a separate thread and winds the runtime
 * down. The forwarder loop polls the pool with a timeout so that it can notice the stop flag
 * between events. StandInJobPool feeds the same loop from a queue guarded by a mutex.
 */
#include "desktop/app/job_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace quorvanta::desktop::app {

std::size_t StandInJobPool::cancel_all() {
  ++cancel_all_calls_;
  return 0;
}

bool StandInJobPool::cancel_job(JobId) { return false; }

void StandInJobPool::shutdown() {
  shut_down_ = true;
  ready_.notify_all();
}

std::expected<std::optional<JobEvent>, std::string> StandInJobPool::receive_event(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return !events_.empty() || shut_down_; });
  // The queue is looked at before the shutdown flag, so events pushed before the shutdown are
  // still delivered, and the error comes once the queue is empty.
  if (!events_.empty()) {
    JobEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  if (shut_down_) return std::unexpected(std::string("worker pool is shut down"));
  return std::optional<JobEvent>();
}

void StandInJobPool::push_event(JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  ready_.notify_all();
}

std::size_t worker_count(std::optional<unsigned> available_parallelism) {
  if (!available_parallelism || *available_parallelism == 0) return 1;
  return std::min<std::size_t>(*available_parallelism, 4);
}

void forward_job_events(JobPool& pool, const std::atomic<bool>& stop,
                        const std::function<bool(JobEvent)>& send) {
  while (!stop.load()) {
    auto received = pool.receive_event(std::chrono::milliseconds(100));
    if (!received) return;
    if (*received && !send(std::move(**received))) return;
  }
}

std::expected<std::thread, std::string> spawn_job_event_forwarder(
    std::shared_ptr<JobPool> pool, std::shared_ptr<std::atomic<bool>> stop,
    std::function<bool(JobEvent)> send) {
  try {
    // The thread holds its own shared pointers, which keep the pool and the flag alive for as long
    // as the loop runs.
    return std::thread([pool, stop, send = std::move(send)] {
      ::pthread_setname_np(::pthread_self(), "quorvanta-event");  // kernel keeps 15 bytes
      forward_job_events(*pool, *stop, send);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.code().message()));
  }
}

void shutdown_job_runtime(JobPool& pool, std::atomic<bool>& stop,
                          std::optional<std::thread> settings_writer) {
  pool.cancel_all();
  pool.shutdown();
  stop.store(true);
  // The settings writer is joined here, but the forwarder is not: it may still be inside a wait of
  // up to 100 ms, and whoever holds its thread has to join it.
  if (settings_writer && settings_writer->joinable()) settings_writer->join();
}

}  // namespace quorvanta::desktop::app
