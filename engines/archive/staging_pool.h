// Workers that stage members while the pass's thread reads the archive.
//
// The pass's thread checks, names and registers each member in order (its
// plan), hands what the member's data step needs to a StagingTask, and
// submits it to a StagingOrder. Up to four workers run the tasks; the order
// takes them back on the pass's thread in member order, so the first member
// to fail (in member order) gives the job's error. A member whose data step
// ran on the pass's thread joins the order already done, so it is taken
// back in its place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error/result.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr unsigned kMaxStagingThreads = 4;

// One member's data step.
class StagingTask {
 public:
  virtual ~StagingTask() = default;
  // Runs on a worker; `stopping` turns true once the pass gave up.
  virtual void run(const std::atomic<bool>& stopping) = 0;

  std::size_t held_bytes = 0;  // memory the task holds until it is taken back

 private:
  friend class StagingPool;
  friend class StagingOrder;
  bool done_ = false;  // under the pool's lock
};

class StagingPool {
 public:
  // Starts up to `threads` workers; none when no thread starts.
  explicit StagingPool(unsigned threads);
  ~StagingPool();  // the tasks not yet started are dropped
  StagingPool(const StagingPool&) = delete;
  StagingPool& operator=(const StagingPool&) = delete;

  bool started() const { return !workers_.empty(); }
  void submit(std::shared_ptr<StagingTask> task);
  void wait(StagingTask& task);
  bool finished(const StagingTask& task);
  // Tasks submitted and not finished.
  std::size_t unfinished();
  // Waits until fewer than `limit` tasks are unfinished.
  void wait_for_fewer(std::size_t limit);
  // Tells the tasks running to give up.
  void stop() { stopping_flag_.store(true, std::memory_order_relaxed); }

 private:
  void work();

  // Idle workers are woken once this many tasks wait, or when the pass's
  // thread waits for one.
  static constexpr std::size_t kWakeBatch = 8;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<StagingTask>> waiting_;
  std::size_t idle_ = 0;      // workers waiting for a task
  std::size_t awaiting_ = 0;  // the pass's thread waiting for one to finish
  std::size_t unfinished_ = 0;
  bool stopping_ = false;
  std::atomic<bool> stopping_flag_{false};
  std::vector<std::thread> workers_;
};

// The pass's side: the members in flight, in order. At most `window` of
// them, holding at most `held_limit` bytes (one member above it may still
// go alone), are in flight, and with an `unfinished_limit` (0: none) fewer
// than that many of them are still with the workers; `take` finishes a
// member on the pass's thread. The members finished in order are taken
// back before each new one is handed over.
class StagingOrder {
 public:
  using Take = std::function<core::Result<void>(StagingTask&)>;
  StagingOrder(StagingPool& pool, std::size_t window, std::uint64_t held_limit, Take take,
               std::size_t unfinished_limit = 0);
  ~StagingOrder();
  StagingOrder(const StagingOrder&) = delete;
  StagingOrder& operator=(const StagingOrder&) = delete;

  // Hands a member to the workers, first taking members back until it fits.
  core::Result<void> submit(std::shared_ptr<StagingTask> task);
  // Queues a member whose data step is done.
  core::Result<void> add_done(std::shared_ptr<StagingTask> task);
  // Takes every member in flight back, in order.
  core::Result<void> drain();

 private:
  core::Result<void> make_room(std::size_t bytes);
  core::Result<void> take_next();

  StagingPool& pool_;
  const std::size_t window_;
  const std::uint64_t held_limit_;
  const std::size_t unfinished_limit_;
  Take take_;
  std::deque<std::shared_ptr<StagingTask>> in_flight_;
  std::uint64_t held_ = 0;
};

// How many workers stage a pass's members: 1 (the pass's thread alone)
// without a staging folder or with an injected test clock, which belongs
// to one thread.
unsigned staging_workers(const ExtractionContext& context);

}  // namespace quorvanta::engines::archive
