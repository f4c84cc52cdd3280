/*
 * Reads bytes from memory or a file descriptor through one interface, and fills a buffer from
 * either by repeated reads.
 */
#include "core/format/byte_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvanta::core {

std::expected<std::size_t, IoError> MemoryByteReader::read(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), data_.size());
  std::copy_n(data_.data(), count, buffer.data());
  // The shrinking view is the read position; once it is empty, further reads answer 0, the end of
  // the data.
  data_.remove_prefix(count);
  return count;
}

std::expected<std::size_t, IoError> FdByteReader::read(std::span<char> buffer) {
  const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
  if (got < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(got);
}

std::expected<std::size_t, IoError> read_up_to(ByteReader& reader, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = reader.read(buffer.subspan(filled));
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      // Bytes already placed in the buffer are not counted for the caller when a later read fails.
      return std::unexpected(std::move(got).error());
    }
    if (*got == 0) break;
    // A short read is not the end; the next one continues right behind these bytes.
    filled += *got;
  }
  return filled;
}

}  // namespace quorvanta::core
