/*
 * Runs tasks on worker threads and hands them back to the submitting thread in submission order.
 * StagingOrder keeps its own queue of tasks in flight and passes them to the pool, whose workers
 * start them first in, first out; take_next() waits for the oldest and gives it to take_. One
 * mutex guards the pool's queue, its counters and the done_ flags that workers set. An order keeps
 * a reference to its pool, so the pool must outlive it.
 */
#include "engines/archive/staging_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quorvanta::engines::archive {

StagingPool::StagingPool(unsigned threads) {
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer workers than asked for; with none the pass stays on its thread.
  }
}

StagingPool::~StagingPool() {
  {
    // Set under the lock so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up. Tasks already running are waited for; they see only stopping_flag_, which
    // stop() sets.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void StagingPool::submit(std::shared_ptr<StagingTask> task) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
    ++unfinished_;
    wake = idle_ > 0 && waiting_.size() >= kWakeBatch;
  }
  if (wake) queued_.notify_all();
}

void StagingPool::wait(StagingTask& task) {
  std::unique_lock lock(mutex_);
  if (task.done_) return;
  // What is queued is started before the pass's thread sleeps.
  if (idle_ > 0 && !waiting_.empty()) queued_.notify_all();
  ++awaiting_;
  finished_.wait(lock, [&] { return task.done_; });
  --awaiting_;
}

bool StagingPool::finished(const StagingTask& task) {
  const std::lock_guard lock(mutex_);
  return task.done_;
}

std::size_t StagingPool::unfinished() {
  const std::lock_guard lock(mutex_);
  return unfinished_;
}

void StagingPool::wait_for_fewer(std::size_t limit) {
  std::unique_lock lock(mutex_);
  if (unfinished_ < limit) return;
  // With fewer than kWakeBatch tasks queued, say 3, submit() woke nobody; without this call both
  // sides could sleep for good.
  if (idle_ > 0 && !waiting_.empty()) queued_.notify_all();
  ++awaiting_;
  finished_.wait(lock, [&] { return unfinished_ < limit; });
  --awaiting_;
}

void StagingPool::work() {
  for (;;) {
    std::shared_ptr<StagingTask> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (stopping_) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    task->run(stopping_flag_);
    bool awaited = false;
    {
      const std::lock_guard lock(mutex_);
      // Set under the lock after run() returns, so a thread that reads it as true under the same
      // lock also sees what the task wrote.
      task->done_ = true;
      --unfinished_;
      awaited = awaiting_ > 0;
    }
    if (awaited) finished_.notify_all();
  }
}

StagingOrder::StagingOrder(StagingPool& pool, std::size_t window, std::uint64_t held_limit,
                           Take take, std::size_t unfinished_limit)
    : pool_(pool),
      window_(window),
      held_limit_(held_limit),
      unfinished_limit_(unfinished_limit),
      take_(std::move(take)) {}

StagingOrder::~StagingOrder() {
  // Members are left here when the pass ends early, for example because take_ failed. Nothing in
  // the pool clears the flag again, so later tasks on it would see it set too.
  if (!in_flight_.empty()) pool_.stop();
}

core::Result<void> StagingOrder::make_room(std::size_t bytes) {
  for (;;) {
    if (unfinished_limit_ != 0) {
      while (!in_flight_.empty() && pool_.finished(*in_flight_.front())) QV_TRY(take_next());
    }
    if (in_flight_.empty()) return {};
    // With a limit of 100 and 60 held, a task of 50 would make 110, so the oldest is taken back
    // first. Once nothing is in flight, even a task of 500 passes the check above.
    if (in_flight_.size() >= window_ || held_ + bytes > held_limit_) {
      QV_TRY(take_next());
      continue;
    }
    if (unfinished_limit_ == 0 || pool_.unfinished() < unfinished_limit_) return {};
    pool_.wait_for_fewer(unfinished_limit_);
  }
}

core::Result<void> StagingOrder::submit(std::shared_ptr<StagingTask> task) {
  QV_TRY(make_room(task->held_bytes));
  // take_next() subtracts the same field, so held_bytes must not change while the task is in
  // flight.
  held_ += task->held_bytes;
  in_flight_.push_back(task);
  pool_.submit(std::move(task));
  return {};
}

core::Result<void> StagingOrder::add_done(std::shared_ptr<StagingTask> task) {
  QV_TRY(make_room(task->held_bytes));
  task->done_ = true;  // no worker ever sees it
  held_ += task->held_bytes;
  in_flight_.push_back(std::move(task));
  return {};
}

core::Result<void> StagingOrder::drain() {
  while (!in_flight_.empty()) QV_TRY(take_next());
  return {};
}

core::Result<void> StagingOrder::take_next() {
  const std::shared_ptr<StagingTask> task = std::move(in_flight_.front());
  in_flight_.pop_front();
  pool_.wait(*task);
  held_ -= task->held_bytes;
  return take_(*task);
}

unsigned staging_workers(const ExtractionContext& context) {
  if (context.staging_root == nullptr || context.budget.clock) return 1;
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0, which becomes 1; 16 becomes 4.
  return std::clamp(processors, 1U, kMaxStagingThreads);
}

}  // namespace quorvanta::engines::archive
