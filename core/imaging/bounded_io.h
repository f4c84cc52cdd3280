// Shared pieces of the bounded image source and output: the I/O result type,
// seek origins and the deadline comparison.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>

#include "core/error/io_error.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::core {

template <class T>
using IoResult = std::expected<T, IoError>;

enum class SeekFrom : std::uint8_t { Start, End, Current };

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
