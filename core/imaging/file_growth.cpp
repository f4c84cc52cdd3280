/*
 * One mutex guards the extent and the flags, and one condition variable wakes wait_past when the
 * extent rises or the growth closes.
 */
#include "core/imaging/file_growth.h"

namespace quorvanta::core {

void FileGrowth::advance(std::uint64_t end) {
  {
    std::lock_guard lock(mutex_);
    if (end <= extent_) return;
    extent_ = end;
  }
  grown_.notify_all();
}

// No notify: the wait does not test abandoned_.
void FileGrowth::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
}

void FileGrowth::close(bool complete) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    complete_ = complete;
  }
  grown_.notify_all();
}

std::uint64_t FileGrowth::wait_past(std::uint64_t offset) const {
  std::unique_lock lock(mutex_);
  // Closing ends the wait too, so an answer at or below `offset` means the writer closed without
  // passing it.
  grown_.wait(lock, [&] { return extent_ > offset || closed_; });
  return extent_;
}

bool FileGrowth::whole() const {
  std::lock_guard lock(mutex_);
  return closed_ && complete_ && !abandoned_;
}

std::uint64_t FileGrowth::extent() const {
  std::lock_guard lock(mutex_);
  return extent_;
}

}  // namespace quorvanta::core
