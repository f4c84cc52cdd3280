#include "core/output/staged_writeback.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace quorvanta::core {
std::size_t descriptor_share(std::size_t parts, std::size_t most) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / parts, 1, most);
}

void WritebackPacer::wrote(int fd, std::uint64_t bytes) {
  unsubmitted_ += bytes;
  if (unsubmitted_ < kStep) return;
  unsubmitted_ = 0;
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

StagedWriteback::StagedWriteback() : bound_(descriptor_share(16, 1024)) {
  try {
    helper_ = std::jthread([this](const std::stop_token& stop) { work(stop); });
  } catch (const std::system_error&) {
    bound_ = 0;  // no helper: files handed over are only closed
  }
}

StagedWriteback::~StagedWriteback() = default;  // the helper is stopped and joined first

void StagedWriteback::add(platform::UniqueFd fd, std::uint64_t bytes) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= bound_) return;  // closed here, written back by validation's flush
    waiting_.push_back(std::move(fd));
    // The helper is woken for a batch of small files or for 1 MiB of data,
    // not for every file; while it is busy it takes what waits anyway.
    ++files_since_wake_;
    bytes_since_wake_ += bytes;
    if (files_since_wake_ >= std::min(kWakeFiles, bound_) || bytes_since_wake_ >= kWakeBytes) {
      wake = true;
      files_since_wake_ = 0;
      bytes_since_wake_ = 0;
    }
  }
  if (wake) ready_.notify_one();
}

void StagedWriteback::work(const std::stop_token& stop) {
  for (;;) {
    platform::UniqueFd fd;
    {
      std::unique_lock lock(mutex_);
      // Once stopped, what still waits is only closed.
      if (!ready_.wait(lock, stop, [this] { return !waiting_.empty(); }) || stop.stop_requested())
        return;
      fd = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Only starts the writeback; a failure here is found by the fsync of
    // validation, which reports it.
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

}  // namespace quorvanta::core
