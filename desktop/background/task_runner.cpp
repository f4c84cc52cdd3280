/*
 * One mutex guards the queue, the thread list, the idle count and the stop flag. spawn queues a
 * job, starts a thread if waiting workers are too few, then wakes one; workers take jobs in order
 * and run them unlocked.
 */
#include "desktop/background/task_runner.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

namespace quorvanta::desktop::background {

// Zero becomes one, since with no threads queued jobs would never run.
TaskRunner::TaskRunner(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskRunner::~TaskRunner() { shutdown(); }

std::expected<void, std::string> TaskRunner::spawn(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return std::unexpected(std::string("task runner is shut down"));
  queue_.push_back(std::move(job));
  // A notified worker counts as idle until it wakes, so compare with the queue: one idle and two
  // queued starts another thread.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { worker(); });
    } catch (const std::system_error& e) {
      if (threads_.empty()) {
        // The lock is still held, so the back is this job.
        queue_.pop_back();
        return std::unexpected(std::string(e.code().message()));
      }
      // Existing threads will get to it.
    }
  }
  lock.unlock();
  ready_.notify_one();
  return {};
}

void TaskRunner::worker() {
  ::pthread_setname_np(::pthread_self(), "quorvanta-adapt");  // kernel keeps 15 bytes
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job owned outside the lock
    lock.lock();
  }
}

void TaskRunner::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    // Joining happens unlocked because workers need the mutex to exit; a repeated call finds no
    // threads.
    threads = std::move(threads_);
    threads_.clear();
  }
  ready_.notify_all();
  for (std::thread& t : threads) {
    // A job calling shutdown runs on a worker, which cannot join itself.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
  }
}

std::size_t TaskRunner::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t TaskRunner::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace quorvanta::desktop::background
