/*
 * Puts bytes into a borrowed descriptor under the budget of one job. Each write or seek first
 * checks the deadline and the output limit, so a refusal leaves the file as it was. Bytes that
 * reach the file are then counted, paced when asked, and reported to the disk guard.
 */
#include "engines/archive/bounded_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

BoundedOutputWriter::BoundedOutputWriter(int fd, ArchiveBudget budget,
                                         std::filesystem::path display_path)
    : fd_(fd), budget_(std::move(budget)), path_(std::move(display_path)) {}

// The limit is tested against the whole span, not the piece written: with 50 KiB left, a 100 KiB
// request is refused with nothing written. The saturating sum keeps a huge size from wrapping
// below the limit.
std::expected<std::size_t, core::IoError> BoundedOutputWriter::write(std::span<const char> bytes) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return std::unexpected(carried(std::move(checked).error()));
  }
  if (sat_add(written_, bytes.size()) > budget_.max_output_bytes) {
    return std::unexpected(carried(archive_error(core::ErrorKind::LimitsExceeded, path_,
                                                 "encoded output byte limit exceeded")));
  }
  const std::size_t piece = std::min(bytes.size(), kMemberChunkBytes);
  const ssize_t count = ::write(fd_, bytes.data(), piece);
  if (count < 0) return std::unexpected(core::IoError::from_errno(errno));
  const auto n = static_cast<std::size_t>(count);
  written_ += n;
  if (paced_) writeback_.wrote(fd_, n);
  if (budget_.disk_guard) {
    if (auto counted = disk_guard_account_written(*budget_.disk_guard, n); !counted) {
      return std::unexpected(carried(std::move(counted).error()));
    }
  }
  return n;
}

// 100,000 bytes go out as three pieces of 32,768 and one of 1,696. An interrupted write is
// repeated with the same span.
std::expected<void, core::IoError> BoundedOutputWriter::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) {
      if (n.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n).error());
    }
    // Without this, a write that makes no progress would loop forever.
    if (*n == 0) {
      return std::unexpected(
          core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes = bytes.subspan(*n);
  }
  return {};
}

// Leaves written_ alone, so bytes rewritten after moving back count towards the limit again.
std::expected<std::uint64_t, core::IoError> BoundedOutputWriter::seek(std::uint64_t position) {
  if (auto checked = check_archive_deadline(budget_, path_); !checked) {
    return std::unexpected(carried(std::move(checked).error()));
  }
  if (position > budget_.max_output_bytes) {
    return std::unexpected(carried(archive_error(core::ErrorKind::LimitsExceeded, path_,
                                                 "encoded output seek limit exceeded")));
  }
  const off_t at = ::lseek(fd_, static_cast<off_t>(position), SEEK_SET);
  if (at < 0) return std::unexpected(core::IoError::from_errno(errno));
  return static_cast<std::uint64_t>(at);
}

}  // namespace quorvanta::engines::archive
