/*
 * Writes to a borrowed descriptor, testing before each system call where the write would end, so a
 * refused write leaves the file as it was. The position is asked of the descriptor every time, not
 * tracked here, so earlier seeks count.
 */
#include "core/document/package_output.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quorvanta::core {

std::expected<std::uint64_t, IoError> PackageOutputFile::stream_position() {
  // Seeking by zero from the current position reports the offset without moving it.
  const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  if (offset < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(offset);
}

std::expected<std::size_t, IoError> PackageOutputFile::write_some(std::string_view bytes) {
  const auto offset = stream_position();
  if (!offset) return std::unexpected(offset.error());
  // Clamps at the maximum, since a wrapped sum would be small and could pass the limit.
  const std::uint64_t end = *offset > std::numeric_limits<std::uint64_t>::max() - bytes.size()
                                ? std::numeric_limits<std::uint64_t>::max()
                                : *offset + bytes.size();
  if (end > limit_) return std::unexpected(IoError(IoErrorKind::FileTooLarge, std::string(kPackageLimitText)));
  const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  if (written < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(written);
}

std::expected<void, IoError> PackageOutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = write_some(bytes);
    if (!written) {
      // An interrupted call is repeated with the same remaining bytes.
      if (written.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    // A count of zero would otherwise loop forever.
    if (*written == 0) {
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes.remove_prefix(*written);
  }
  return {};
}

}  // namespace quorvanta::core
