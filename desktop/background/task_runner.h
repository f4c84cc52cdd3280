// Runs the interface's background work on a bounded set of threads named
// "quorvanta-adapter": at most `max_threads` run at once, further jobs wait
// in a FIFO queue. Threads start on demand and stay until shutdown, which
// refuses new jobs, drops the ones still queued and joins the threads.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/ui/executor.h"

namespace quorvanta::desktop::background {

inline constexpr std::size_t kDefaultTaskThreads = 8;

class TaskRunner final : public ui::Executor {
 public:
  explicit TaskRunner(std::size_t max_threads = kDefaultTaskThreads);
  ~TaskRunner() override;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  std::expected<void, std::string> spawn(std::function<void()> job) override;

  void shutdown();

  std::size_t thread_count() const;
  std::size_t queued() const;

 private:
  void worker();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorvanta::desktop::background
