// Shared pieces of the bounded image source and output: the I/O result type,
// seek origins, an owned descriptor and the deadline comparison.
//
// Thread-safety: plain values; a ScopedFd belongs to one owner.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>

#include "core/error/io_error.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

template <class T>
using IoResult = std::expected<T, IoError>;

enum class SeekFrom : std::uint8_t { Start, End, Current };

// An owned file descriptor, closed on destruction.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The clock's reading; an empty clock is the steady clock.
inline MonotonicInstant read_clock(const MonotonicClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Equal instants count as passed.
inline bool deadline_passed(MonotonicInstant deadline, MonotonicInstant now) {
  return deadline <= now;
}

// The capacity of the read and write buffers around sources and outputs.
inline constexpr std::size_t kImageIoBufferCapacity = 8192;

}  // namespace quorvanta::core
