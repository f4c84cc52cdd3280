/*
 * Carries encoded bytes from a codec to a file descriptor or a memory vector, with a resource
 * check ahead of each attempt. BufferedOutput gathers small writes and hands them to
 * BoundedOutput, which checks cancellation, deadline and byte limit before raw_write picks the
 * target. position_ is the shared reference point: the limit, the published growth and the memory
 * offset are all worked out from it, so it moves only after a write or seek has succeeded.
 * Buffered bytes have not yet been checked against the limit, so an encode must end with flush()
 * to learn of a late failure.
 */
#include "core/imaging/bounded_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <limits>

namespace quorvanta::core {

namespace {

// Wraps the errors raised by the checks here; failed system calls are passed on with their errno
// instead, which lets the write loops recognise EINTR.
IoError carry(Error error) { return error_into_io_error(IoErrorKind::Other, std::move(error)); }

}  // namespace

// position_ starts at 0 without asking the descriptor, so fd must be handed over at offset 0.
BoundedOutput::BoundedOutput(std::filesystem::path path, int fd, std::uint64_t byte_limit,
                             CancelFlag cancel, MonotonicInstant deadline, MonotonicClock clock)
    : path_(std::move(path)),
      byte_limit_(byte_limit),
      fd_(fd),
      cancel_(std::move(cancel)),
      deadline_(deadline),
      clock_(std::move(clock)) {}

BoundedOutput BoundedOutput::to_memory(std::filesystem::path path, std::vector<std::uint8_t>& sink,
                                       std::uint64_t byte_limit, CancelFlag cancel, MonotonicInstant deadline,
                                       MonotonicClock clock) {
  // The descriptor -1 never reaches a system call, because write, fstat and lseek all run only
  // when memory_ is null. Writing starts at position 0, over anything the sink already holds.
  BoundedOutput output(std::move(path), -1, byte_limit, std::move(cancel), deadline, std::move(clock));
  output.memory_ = &sink;
  return output;
}

IoResult<std::size_t> BoundedOutput::raw_write(std::span<const std::uint8_t> bytes) {
  if (memory_ == nullptr) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0) {
      return std::unexpected(IoError::from_errno(errno));
    }
    // position_ still holds the offset before this write, since the callers advance it after
    // raw_write returns; the sum is therefore the new end of the written data.
    if (growth_ != nullptr) growth_->advance(position_ + static_cast<std::uint64_t>(wrote));
    writeback_.wrote(fd_, static_cast<std::uint64_t>(wrote));
    return static_cast<std::size_t>(wrote);
  }
  const std::size_t at = static_cast<std::size_t>(position_);
  // Grows the sink only when the write passes its end, so going back to patch a header keeps the
  // later bytes. A gap left by a forward seek is filled with zeros.
  if (memory_->size() < at + bytes.size()) {
    memory_->resize(at + bytes.size());
  }
  std::copy(bytes.begin(), bytes.end(), memory_->begin() + static_cast<std::ptrdiff_t>(at));
  return bytes.size();
}

Result<void> BoundedOutput::check_deadline() const {
  if (cancel_) {
    QV_TRY(check_cancel_flag(cancel_, path_));
  }
  if (deadline_passed(deadline_, read_clock(clock_))) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "check image resources", path_,
                                     "image encoder deadline exceeded"));
  }
  return {};
}

IoResult<void> BoundedOutput::step_check() const {
  if (auto checked = check_deadline(); !checked) {
    return std::unexpected(carry(std::move(checked).error()));
  }
  return {};
}

IoResult<void> BoundedOutput::limit_check(std::size_t n) const {
  std::uint64_t end = 0;
  if (__builtin_add_overflow(position_, static_cast<std::uint64_t>(n), &end)) {
    // A sum that does not fit is taken as the largest value; a wrapped one would look like a small
    // end and pass the limit.
    end = std::numeric_limits<std::uint64_t>::max();
  }
  // Ending exactly at the limit is allowed: with a limit of 100 and position 90, 10 bytes pass and
  // 11 are refused.
  if (end > byte_limit_) {
    return std::unexpected(carry(error_new(ErrorKind::LimitsExceeded, "check image resources",
                                           path_, "encoded output byte limit exceeded")));
  }
  if (write_check_) return write_check_(position_, n);
  return {};
}

// Makes one attempt and may write fewer bytes than given; the limit is nevertheless checked
// against the full request.
IoResult<std::size_t> BoundedOutput::write(std::span<const std::uint8_t> bytes) {
  if (auto ok = step_check(); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  if (auto ok = limit_check(bytes.size()); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  auto wrote = raw_write(bytes);
  if (!wrote) {
    return std::unexpected(std::move(wrote).error());
  }
  position_ += static_cast<std::uint64_t>(*wrote);
  return *wrote;
}

IoResult<void> BoundedOutput::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The checks run again for each partial write or EINTR retry, so a slow target cannot keep the
    // loop going past the deadline. The write check then sees the new position and the remaining
    // size.
    if (auto ok = step_check(); !ok) {
      return std::unexpected(std::move(ok).error());
    }
    if (auto ok = limit_check(bytes.size()); !ok) {
      return std::unexpected(std::move(ok).error());
    }
    auto wrote = raw_write(bytes);
    if (!wrote) {
      if (wrote.error().raw_os_error() == EINTR) {
        continue;
      }
      return std::unexpected(std::move(wrote).error());
    }
    // Without this test a target that accepts nothing would keep the loop running without
    // progress.
    if (*wrote == 0) {
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    position_ += static_cast<std::uint64_t>(*wrote);
    bytes = bytes.subspan(*wrote);
  }
  return {};
}

// Turns each origin into an absolute target and checks it before anything moves, so a refused seek
// leaves the position as it was. The limit itself is a valid target.
IoResult<std::uint64_t> BoundedOutput::seek(SeekFrom whence, std::int64_t offset) {
  const auto overflow_error = [&] {
    return carry(
        error_new(ErrorKind::LimitsExceeded, "check image resources", path_, "output seek overflow"));
  };
  std::int64_t target = 0;
  bool overflow = false;
  switch (whence) {
    case SeekFrom::Start: target = offset; break;
    case SeekFrom::End: {
      if (memory_ != nullptr) {
        overflow = __builtin_add_overflow(static_cast<std::int64_t>(memory_->size()), offset, &target);
        break;
      }
      struct stat st {};
      if (::fstat(fd_, &st) != 0) {
        return std::unexpected(IoError::from_errno(errno));
      }
      overflow = __builtin_add_overflow(static_cast<std::int64_t>(st.st_size), offset, &target);
      break;
    }
    case SeekFrom::Current:
      overflow = position_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
                 __builtin_add_overflow(static_cast<std::int64_t>(position_), offset, &target);
      break;
  }
  if (overflow) {
    return std::unexpected(overflow_error());
  }
  if (auto ok = step_check(); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  if (target < 0) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "invalid seek to a negative position"));
  }
  if (static_cast<std::uint64_t>(target) > byte_limit_) {
    return std::unexpected(carry(error_new(ErrorKind::LimitsExceeded, "check image resources",
                                           path_, "encoded output byte limit exceeded")));
  }
  // Only the position moves here; the sink grows at the next write, not at the seek.
  if (memory_ != nullptr) {
    position_ = static_cast<std::uint64_t>(target);
    return position_;
  }
  // A reader following the file relies on it growing in order, so a real move gives up the
  // publishing before any byte can land elsewhere. A seek to the current position keeps it.
  if (growth_ != nullptr && static_cast<std::uint64_t>(target) != position_) growth_->abandon();
  const off_t moved = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (moved < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  position_ = static_cast<std::uint64_t>(moved);
  return position_;
}

BufferedOutput::BufferedOutput(std::size_t capacity, BoundedOutput output)
    : capacity_(capacity), output_(std::move(output)) {
  // write_all never lets the buffer exceed this capacity, so inserting does not reallocate.
  buffer_.reserve(capacity);
}

IoResult<void> BufferedOutput::flush_buffer() {
  std::size_t written = 0;
  while (written < buffer_.size()) {
    auto wrote = output_.write(std::span<const std::uint8_t>(buffer_).subspan(written));
    if (!wrote) {
      if (wrote.error().raw_os_error() == EINTR) {
        continue;
      }
      // Drops the part already written, so a later flush does not write it twice and
      // stream_position() does not count it twice.
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
      return std::unexpected(std::move(wrote).error());
    }
    if (*wrote == 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(written));
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write the buffered data"));
    }
    written += *wrote;
  }
  buffer_.clear();
  return {};
}

IoResult<void> BufferedOutput::write_all(std::span<const std::uint8_t> bytes) {
  // With a capacity of 8192 and 8000 bytes held, 192 more just fit, while 200 more cause a flush
  // first and are then buffered alone.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto ok = flush_buffer(); !ok) {
      return ok;
    }
  }
  // Large blocks skip the buffer. It is empty at this point, because such a size always caused the
  // flush above, so the byte order is kept.
  if (bytes.size() >= capacity_) {
    return output_.write_all(bytes);
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

IoResult<std::uint64_t> BufferedOutput::seek(SeekFrom whence, std::int64_t offset) {
  // Buffered bytes belong at the old position and must be written before it changes.
  if (auto ok = flush_buffer(); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  return output_.seek(whence, offset);
}

IoResult<void> BufferedOutput::flush() {
  if (auto ok = flush_buffer(); !ok) {
    return ok;
  }
  // With an empty buffer flush_buffer() performs no write and so no check, which leaves this as
  // the only one.
  if (auto checked = output_.check_deadline(); !checked) {
    return std::unexpected(carry(std::move(checked).error()));
  }
  return {};
}

}  // namespace quorvanta::core
