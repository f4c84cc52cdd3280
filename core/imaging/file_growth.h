// FileGrowth: how far a writer has written a file, published for a reader on
// another thread that follows it. The reader reads only bytes whose write has
// returned, and waits at that extent until the writer writes more or closes.
//
// A writer that moves back over bytes it wrote (any seek) abandons the growth:
// whatever the reader read before may have changed since, so its result must
// not stand for the finished file.
//
// Thread-safety: one writer (advance, abandon, close) and one reader
// (wait_past and the queries); all calls may run at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvanta::core {

class FileGrowth {
 public:
  // Bytes [0, end) of the file are written.
  void advance(std::uint64_t end);
  // The writer moved; what was read may be stale.
  void abandon();
  // Nothing more is written. `complete`: the writer finished the file.
  void close(bool complete);

  // Waits until more than `offset` bytes are written or the writer closed,
  // and answers the written extent.
  std::uint64_t wait_past(std::uint64_t offset) const;
  // Closed complete, never abandoned: the extent is the whole file as written.
  bool whole() const;
  std::uint64_t extent() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::uint64_t extent_ = 0;
  bool closed_ = false;
  bool complete_ = false;
  bool abandoned_ = false;
};

}  // namespace quorvanta::core
