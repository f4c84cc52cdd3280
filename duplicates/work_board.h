// A board of small jobs that a few named threads take in queue order, for
// a finder that needs their results one at a time in an order of its own.
//
// The finder adds jobs at the back (work it will need later) or at the front
// (work it needs next) and then asks for each result with finish(): a job no
// thread has taken yet runs on the finder's own thread, so the finder never
// waits for work that nobody does, and with no threads at all every job runs
// exactly when the finder asks for it. With wait() instead, only the board's
// threads run jobs, so no more than that many run at once.
//
// add() and finish() belong to the one thread that owns the board.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/error/io_error.h"

namespace quorvanta::duplicates {

// The processors this process may run on (at least 1).
std::uint64_t available_processors();

class WorkBoard {
 public:
  using Job = std::function<void()>;

  WorkBoard() = default;
  WorkBoard(const WorkBoard&) = delete;
  WorkBoard& operator=(const WorkBoard&) = delete;
  // Jobs that are running end first; the others never run.
  ~WorkBoard();

  std::expected<void, core::IoError> start(std::size_t threads, const std::string& thread_name);

  // The job's number; jobs are numbered from 0 in the order they are added.
  std::size_t add(Job job);
  // Puts the jobs before every job still waiting, in their given order;
  // the number of the first.
  std::size_t add_next(std::vector<Job> jobs);

  // Returns once job `id` has run (here, when no thread had taken it).
  void finish(std::size_t id);
  // Returns once a thread has run job `id`.
  void wait(std::size_t id);
  // Lets the board drop the jobs numbered below `id` that have run (their
  // numbers are not asked for again).
  void forget_below(std::size_t id);
  // Whether job `id` has run; never waits.
  bool done(std::size_t id);
  // Returns once job `id` has run, when a thread had taken it: true. A job
  // still waiting is left to wait: false.
  bool settle(std::size_t id);

 private:
  enum class State : std::uint8_t { Waiting, Taken, Done };
  struct Entry {
    Job job;
    State state = State::Waiting;
  };
  void work();
  void run(std::size_t id, Entry& entry);
  // Waits, with `lock` on mutex_, until job `id` has run.
  void await_done(std::unique_lock<std::mutex>& lock, std::size_t id, Entry& entry);
  void wake_for_waiting_jobs();  // with mutex_ held
  Entry& entry(std::size_t id) { return entries_[id - base_]; }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Entry> entries_;        // by number from base_; references stay valid as it grows
  std::size_t base_ = 0;
  // Jobs added since a sleeping thread was last woken: threads are woken a
  // few jobs at a time, and whenever the owner asks for a result.
  std::size_t unannounced_ = 0;
  std::size_t sleeping_ = 0;
  std::deque<std::size_t> waiting_;  // numbers in the order threads take them
  bool stopping_ = false;
  // The job the owner waits for, if any: only its end wakes the owner.
  static constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNoJob;
};

}  // namespace quorvanta::duplicates
