/*
 * Sends bytes and seeks to the borrowed descriptor, with position_ following what the system calls
 * report. Both operations go through check_sheet_output, so the next check starts from bytes
 * really written or from the offset a seek landed on.
 */
#include "core/sheet/bounded_output_file.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace quorvanta::core::sheet {

IoExpected<void> check_sheet_output(BoundedOutputFile& file, std::uint64_t new_position) {
  Result<void> checked = check_sheet_deadline(file.budget_, file.path_);
  if (checked && new_position > file.budget_.engine_limits.max_output_bytes) {
    checked = std::unexpected(
        sheet_error(ErrorKind::LimitsExceeded, file.path_, "output byte limit exceeded"));
  }
  if (checked) return {};
  // Copied before the next line moves the Error out; a later failure replaces it.
  file.error_slot_ = checked.error();
  return std::unexpected(error_into_io_error(IoErrorKind::Other, std::move(checked).error()));
}

IoExpected<void> BoundedOutputFile::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(position_, std::uint64_t{bytes.size()}, &end)) {
      // Pinned to the maximum, since a wrapped sum could look small enough to pass the limit.
      end = std::numeric_limits<std::uint64_t>::max();
    }
    // Repeated after each partial write; the end covers all remaining bytes, so a crossing write
    // is refused whole.
    if (auto ok = check_sheet_output(*this, end); !ok) return ok;
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (wrote == 0) {
      // Without this a write that makes no progress would loop.
      return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    position_ += static_cast<std::uint64_t>(wrote);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

IoExpected<std::uint64_t> BoundedOutputFile::seek(SheetSeekFrom whence, std::int64_t offset) {
  if (auto ok = check_sheet_output(*this, position_); !ok) return std::unexpected(ok.error());
  const int how = whence == SheetSeekFrom::Start ? SEEK_SET
                  : whence == SheetSeekFrom::End ? SEEK_END
                                                 : SEEK_CUR;
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), how);
  if (at < 0) return std::unexpected(IoError::from_errno(errno));
  position_ = static_cast<std::uint64_t>(at);
  // The target of a relative seek is known only now; on failure position_ has already moved.
  if (auto ok = check_sheet_output(*this, position_); !ok) return std::unexpected(ok.error());
  return position_;
}

}  // namespace quorvanta::core::sheet
