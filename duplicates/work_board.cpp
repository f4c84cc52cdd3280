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
    if (!thread) return std::unexpected(thread.error());
    threads_.push_back(std::move(*thread));
  }
  return {};
}

std::size_t WorkBoard::add(Job job) {
  std::size_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = entries_.size();
    entries_.push_back({std::move(job)});
    waiting_.push_back(id);
  }
  wake_.notify_one();
  return id;
}

std::size_t WorkBoard::add_next(std::vector<Job> jobs) {
  std::size_t first = 0;
  {
    std::lock_guard lock(mutex_);
    first = entries_.size();
    for (Job& job : jobs) entries_.push_back({std::move(job)});
    for (std::size_t k = jobs.size(); k > 0; --k) waiting_.push_front(first + k - 1);
  }
  wake_.notify_all();
  return first;
}

void WorkBoard::run(Entry& entry) {
  entry.job();
  entry.job = nullptr;
  {
    std::lock_guard lock(mutex_);
    entry.state = State::Done;
  }
  done_.notify_all();
}

void WorkBoard::finish(std::size_t id) {
  std::unique_lock lock(mutex_);
  Entry& entry = entries_[id];
  if (entry.state == State::Waiting) {
    // Taken here; the threads skip it in the queue.
    entry.state = State::Taken;
    lock.unlock();
    run(entry);
    return;
  }
  done_.wait(lock, [&] { return entry.state == State::Done; });
}

bool WorkBoard::settle(std::size_t id) {
  std::unique_lock lock(mutex_);
  Entry& entry = entries_[id];
  if (entry.state == State::Waiting) return false;
  done_.wait(lock, [&] { return entry.state == State::Done; });
  return true;
}

void WorkBoard::work() {
  for (;;) {
    Entry* entry = nullptr;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (!waiting_.empty() && entries_[waiting_.front()].state != State::Waiting) waiting_.pop_front();
        if (stopping_) return;
        if (!waiting_.empty()) break;
        wake_.wait(lock);
      }
      entry = &entries_[waiting_.front()];
      waiting_.pop_front();
      entry->state = State::Taken;
    }
    run(*entry);
  }
}

}  // namespace quorvanta::duplicates
