/*
 * Feeds a decoder from a file descriptor while enforcing cancellation, a deadline and a byte
 * limit. BufferedSource serves small reads from memory and calls BoundedSource to refill, so the
 * checks run once per refill or large read and not on each small one. BoundedSource tracks the
 * descriptor's offset in position_, while the decoder's own position lies behind it by the unread
 * buffered bytes. Seeks have to bridge that difference and then empty the buffer.
 */
#include "core/imaging/bounded_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quorvanta::core {

// position_ starts at 0 without asking the descriptor, so fd must be handed over at offset 0.
BoundedSource::BoundedSource(std::filesystem::path path, platform::UniqueFd fd, MonotonicInstant deadline,
                             CancelFlag cancel, std::uint64_t byte_limit, MonotonicClock clock)
    : path_(std::move(path)),
      deadline_(deadline),
      cancel_(std::move(cancel)),
      byte_limit_(byte_limit),
      fd_(std::move(fd)),
      clock_(std::move(clock)) {}

Result<void> BoundedSource::check_deadline() const {
  if (cancel_) {
    QV_TRY(check_cancel_flag(cancel_, path_));
  }
  if (deadline_passed(deadline_, read_clock(clock_))) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "read image source", path_,
                                     "image decoder deadline exceeded"));
  }
  return {};
}

IoResult<void> BoundedSource::step_check() const {
  if (auto checked = check_deadline(); !checked) {
    return std::unexpected(error_into_io_error(IoErrorKind::Other, std::move(checked).error()));
  }
  return {};
}

IoResult<std::size_t> BoundedSource::read(std::span<std::uint8_t> dest) {
  if (auto checked = step_check(); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  // Tested before subtracting, so the unsigned difference cannot wrap. With a limit of 100 and
  // position 90, at most 10 bytes are read, however large dest is.
  const std::uint64_t allowance = position_ >= byte_limit_ ? 0 : byte_limit_ - position_;
  std::uint64_t available = allowance;
  if (growth_ != nullptr && allowance > 0) {
    // May block until the writer has got past position_. An extent that is still not beyond it
    // leaves nothing available, and the codec sees the end of the file.
    const std::uint64_t extent = growth_->wait_past(position_);
    available = extent > position_ ? std::min(allowance, extent - position_) : 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), available));
  if (want == 0) {
    return 0;
  }
  ssize_t got = -1;
  do {
    got = ::read(fd_.get(), dest.data(), want);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  position_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

// Any target outside 0 to the byte limit is refused with InvalidInput. The limit itself is
// allowed, and a read there returns 0.
IoResult<std::uint64_t> BoundedSource::seek(SeekFrom whence, std::int64_t offset) {
  if (auto checked = step_check(); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  const IoError beyond(IoErrorKind::InvalidInput, "seek exceeds bounded input");
  std::int64_t target = 0;
  bool overflow = false;
  switch (whence) {
    case SeekFrom::Start:
      if (offset < 0) {
        return std::unexpected(beyond);
      }
      target = offset;
      break;
    case SeekFrom::End: {
      struct stat st {};
      if (::fstat(fd_.get(), &st) != 0) {
        return std::unexpected(IoError::from_errno(errno));
      }
      // The end is that of the codec's view: for a 500-byte file with a limit of 100, End with
      // offset -10 leads to 90, not 490.
      const std::uint64_t end =
          std::min<std::uint64_t>(byte_limit_, static_cast<std::uint64_t>(st.st_size));
      if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(beyond);
      }
      overflow = __builtin_add_overflow(static_cast<std::int64_t>(end), offset, &target);
      break;
    }
    case SeekFrom::Current:
      if (position_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(beyond);
      }
      overflow = __builtin_add_overflow(static_cast<std::int64_t>(position_), offset, &target);
      break;
  }
  if (overflow || target < 0 || static_cast<std::uint64_t>(target) > byte_limit_) {
    return std::unexpected(beyond);
  }
  if (::lseek(fd_.get(), static_cast<off_t>(target), SEEK_SET) < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  // Updated only after lseek has succeeded, so a failed seek leaves position_ matching the
  // descriptor.
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

// The vector is created at full size, not just reserved, because reads write straight into it and
// its size serves as the capacity.
BufferedSource::BufferedSource(std::size_t capacity, BoundedSource source)
    : buffer_(capacity), source_(std::move(source)) {}

BufferedSource new_buffered_source(std::size_t capacity, BoundedSource source) {
  return BufferedSource(capacity, std::move(source));
}

IoResult<std::size_t> BufferedSource::read(std::span<std::uint8_t> dest) {
  // A request at least as large as the buffer skips the extra copy, but only when nothing is
  // buffered; otherwise the unread bytes would be passed over.
  if (read_index_ == filled_ && dest.size() >= buffer_.size()) {
    return source_.read(dest);
  }
  if (read_index_ == filled_) {
    // On failure both indexes stay equal, so the buffer still counts as empty and the next read
    // tries again.
    auto got = source_.read(buffer_);
    if (!got) {
      return got;
    }
    read_index_ = 0;
    filled_ = *got;
  }
  // May return less than asked: with 100 bytes left unread, a request for 300 gets 100 and the
  // next call refills.
  const std::size_t n = std::min(dest.size(), filled_ - read_index_);
  std::memcpy(dest.data(), buffer_.data() + read_index_, n);
  read_index_ += n;
  return n;
}

// On failure, the bytes read so far stay in dest and are consumed.
IoResult<void> BufferedSource::read_exact(std::span<std::uint8_t> dest) {
  while (!dest.empty()) {
    auto got = read(dest);
    if (!got) {
      return std::unexpected(std::move(got).error());
    }
    if (*got == 0) {
      return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    dest = dest.subspan(*got);
  }
  return {};
}

IoResult<std::uint64_t> BufferedSource::seek(SeekFrom whence, std::int64_t offset) {
  // The source is ahead of the codec by the unread bytes, so a relative offset is reduced by them.
  // After a fill of 8192 with 100 consumed, 8092 are unread; an offset of 10 becomes -8082 and
  // leads to 110.
  if (whence == SeekFrom::Current) {
    const auto unread = static_cast<std::int64_t>(filled_ - read_index_);
    if (__builtin_sub_overflow(offset, unread, &offset)) {
      return std::unexpected(IoError(IoErrorKind::InvalidInput, "seek exceeds bounded input"));
    }
  }
  auto moved = source_.seek(whence, offset);
  // The buffer is emptied even if the move failed, so stream_position() then equals the source's
  // position.
  read_index_ = 0;
  filled_ = 0;
  return moved;
}

IoResult<void> BufferedSource::rewind() {
  auto moved = source_.seek(SeekFrom::Start, 0);
  read_index_ = 0;
  filled_ = 0;
  if (!moved) {
    return std::unexpected(std::move(moved).error());
  }
  return {};
}

std::uint64_t BufferedSource::stream_position() const {
  // Cannot go below zero, since the buffered bytes were all counted in the source's position when
  // they were read.
  return source_.position() - (filled_ - read_index_);
}

}  // namespace quorvanta::core
