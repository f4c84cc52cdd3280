/*
 * Hands queued jobs to worker threads while the owner adds more and collects results by number. An
 * entry moves from Waiting to Taken to Done under mutex_, so whoever marks it Taken, a thread in
 * work() or the owner in finish(), is the one that runs it. Workers sleep on wake_, the owner on
 * done_.
 */
#include "duplicates/work_board.h"

#include <sched.h>

#include "platform/process/named_thread.h"

namespace quorvanta::duplicates {

std::uint64_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

WorkBoard::~WorkBoard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::expected<void, core::IoError> WorkBoard::start(std::size_t threads, const std::string& thread_name) {
  for (std::size_t i = 0; i < threads; ++i) {
    auto thread = platform::spawn_named_thread(thread_name, [this] { work(); });
    // Threads started before the failure stay on the board and are joined by the destructor.
    if (!thread) return std::unexpected(thread.error());
    threads_.push_back(std::move(*thread));
  }
  return {};
}

namespace {
constexpr std::size_t kJobsPerWake = 4;
}  // namespace

void WorkBoard::wake_for_waiting_jobs() {
  if (unannounced_ == 0 || sleeping_ == 0) return;
  unannounced_ = 0;
  wake_.notify_all();
}

std::size_t WorkBoard::add(Job job) {
  std::lock_guard lock(mutex_);
  const std::size_t id = base_ + entries_.size();
  entries_.push_back({std::move(job)});
  waiting_.push_back(id);
  // Counting from zero with a thread asleep, three added jobs wake nobody and the fourth wakes one
  // thread.
  if (++unannounced_ >= kJobsPerWake && sleeping_ > 0) {
    unannounced_ = 0;
    wake_.notify_one();
  }
  return id;
}

std::size_t WorkBoard::add_next(std::vector<Job> jobs) {
  std::size_t first = 0;
  {
    std::lock_guard lock(mutex_);
    first = base_ + entries_.size();
    for (Job& job : jobs) entries_.push_back({std::move(job)});
    // Pushed last to first: jobs 5, 6 and 7 go to the front as 7, 6, 5 and so stand as 5, 6, 7.
    for (std::size_t k = jobs.size(); k > 0; --k) waiting_.push_front(first + k - 1);
    unannounced_ += jobs.size();
    wake_for_waiting_jobs();
  }
  return first;
}

void WorkBoard::run(std::size_t id, Entry& entry) {
  entry.job();
  // Frees what the job captured before Done is visible; afterwards the owner may drop the entry,
  // so it is not touched again.
  entry.job = nullptr;
  bool awaited = false;
  {
    std::lock_guard lock(mutex_);
    entry.state = State::Done;
    awaited = awaited_ == id;
  }
  if (awaited) done_.notify_all();
}

void WorkBoard::await_done(std::unique_lock<std::mutex>& lock, std::size_t id, Entry& entry) {
  awaited_ = id;
  done_.wait(lock, [&] { return entry.state == State::Done; });
  awaited_ = kNoJob;
}

void WorkBoard::finish(std::size_t id) {
  std::unique_lock lock(mutex_);
  wake_for_waiting_jobs();
  Entry& entry = this->entry(id);
  if (entry.state == State::Waiting) {
    // Taken here; the threads skip it in the queue.
    entry.state = State::Taken;
    lock.unlock();
    run(id, entry);
    return;
  }
  await_done(lock, id, entry);
}

// On a board without threads a waiting job would keep this call from returning, since the owner
// does not run it here.
void WorkBoard::wait(std::size_t id) {
  std::unique_lock lock(mutex_);
  wake_for_waiting_jobs();
  Entry& entry = this->entry(id);
  await_done(lock, id, entry);
}

bool WorkBoard::done(std::size_t id) {
  std::lock_guard lock(mutex_);
  return entry(id).state == State::Done;
}

void WorkBoard::forget_below(std::size_t id) {
  std::lock_guard lock(mutex_);
  // Stops at the first unfinished job: with 0 Done, 1 Taken and 2 Done, forget_below(3) drops only
  // 0.
  while (base_ < id && !entries_.empty() && entries_.front().state == State::Done) {
    entries_.pop_front();
    ++base_;
  }
}

bool WorkBoard::settle(std::size_t id) {
  std::unique_lock lock(mutex_);
  wake_for_waiting_jobs();
  Entry& entry = this->entry(id);
  if (entry.state == State::Waiting) return false;
  await_done(lock, id, entry);
  return true;
}

void WorkBoard::work() {
  for (;;) {
    Entry* next = nullptr;
    std::size_t id = 0;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        // Jobs the owner ran in finish() can still have their numbers queued. The base_ test comes
        // first because entry() cannot look up a dropped number.
        while (!waiting_.empty() && (waiting_.front() < base_ || entry(waiting_.front()).state != State::Waiting)) {
          waiting_.pop_front();
        }
        if (stopping_) return;
        if (!waiting_.empty()) break;
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
      }
      id = waiting_.front();
      next = &entry(id);
      waiting_.pop_front();
      next->state = State::Taken;
    }
    run(id, *next);
  }
}

}  // namespace quorvanta::duplicates
