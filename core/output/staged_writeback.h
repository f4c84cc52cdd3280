// Early writeback of staged files: an engine that stages many files into a
// staged folder hands over the descriptor of each one it has finished (data,
// mode and times), and a helper thread
// starts writing its data to the disk (sync_file_range without waiting)
// while the engine stages the next ones. Nothing is flushed or checked here:
// validation still reads back and fsyncs every file, and finds the data of
// these already written or on its way instead of the whole folder's data
// still in memory.
//
// Descriptors waiting for the helper are bounded (a sixteenth of what the
// process may open); a file handed over while they are at that bound is
// only closed. The helper is woken once 16 files or 1 MiB were handed over
// since it was last woken; what still waits at the end is only closed. Used by the one job thread that stages the files; dropped
// when the engine's pass ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files/unique_fd.h"

namespace quorvanta::core {

// One of `parts` equal shares of the descriptors the process may open, from
// 1 to `most` (`most` when there is no limit).
std::size_t descriptor_share(std::size_t parts, std::size_t most);

// The writeback of one file while it is being written: started, without
// waiting, each time another 8 MiB were written since the last start, so
// that the fsync before publication finds most of a large file on the disk
// already. A start that fails (a file system without it) changes nothing;
// that fsync reports errors. Used by the one thread writing the file.
class WritebackPacer {
 public:
  void wrote(int fd, std::uint64_t bytes);

 private:
  static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
  std::uint64_t unsubmitted_ = 0;  // written since the writeback was last started
};

class StagedWriteback {
 public:
  StagedWriteback();
  ~StagedWriteback();  // stops the helper; what still waits is only closed
  StagedWriteback(const StagedWriteback&) = delete;
  StagedWriteback& operator=(const StagedWriteback&) = delete;

  // `bytes`: what the file holds.
  void add(platform::UniqueFd fd, std::uint64_t bytes);

 private:
  void work(const std::stop_token& stop);

  static constexpr std::size_t kWakeFiles = 16;
  static constexpr std::uint64_t kWakeBytes = 1 << 20;

  std::size_t bound_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<platform::UniqueFd> waiting_;
  std::size_t files_since_wake_ = 0;
  std::uint64_t bytes_since_wake_ = 0;
  std::jthread helper_;  // last: started after the rest, stopped and joined before it goes
};

}  // namespace quorvanta::core
