/*
 * Gives container detection its two sources of bytes, an open descriptor driven by lseek and read
 * and a view of bytes in memory, and adds a helper that insists on a full buffer. Both sources
 * keep a current position that every read advances, so a seek must come before the read that
 * relies on it. At the end of the data a read answers 0 bytes, not an error; read_exact turns such
 * a shortfall into UnexpectedEof.
 */
#include "core/detect/detection_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quorvanta::core {

IoExpected<std::uint64_t> FdDetectionFile::seek_to(std::uint64_t offset) {
  // off_t is signed, so a larger offset could turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "seek position out of range"));
  }
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

IoExpected<std::uint64_t> FdDetectionFile::seek_end() {
  const off_t at = ::lseek(fd_, 0, SEEK_END);
  if (at < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

IoExpected<std::size_t> FdDetectionFile::read(std::span<char> buffer) {
  const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
  if (got < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(got);
}

IoExpected<std::uint64_t> MemoryDetectionFile::seek_to(std::uint64_t offset) {
  // A position past the end is accepted here; the next read then answers 0.
  position_ = offset;
  return position_;
}

IoExpected<std::uint64_t> MemoryDetectionFile::seek_end() {
  position_ = data_.size();
  return position_;
}

IoExpected<std::size_t> MemoryDetectionFile::read(std::span<char> buffer) {
  // Also keeps the subtraction below from wrapping when the position lies past the end. With 10
  // bytes of data and position 8, a 4-byte buffer receives 2.
  if (position_ >= data_.size()) return 0;
  const std::size_t count =
      std::min<std::uint64_t>(buffer.size(), data_.size() - position_);
  std::copy_n(data_.data() + position_, count, buffer.data());
  position_ += count;
  return count;
}

IoExpected<void> read_exact(DetectionFile& file, std::span<char> buffer) {
  auto got = read_up_to(file, buffer);
  if (!got) return std::unexpected(std::move(got).error());
  if (*got < buffer.size()) {
    return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
  }
  return {};
}

}  // namespace quorvanta::core
