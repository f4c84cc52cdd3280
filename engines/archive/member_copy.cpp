/*
 * Moves a member's bytes from a reader to a writer, and provides the writer that puts them on
 * disk. The copy loop keeps the running length and CRC-32 and hands each chunk to the writer,
 * which repeats short writes until the chunk is out. Both loops check the deadline on every turn,
 * and a failure leaves the bytes already written where they are.
 */
#include "engines/archive/member_copy.h"

#include <unistd.h>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "engines/archive/archive_errors.h"
#include "engines/archive/saturating.h"

namespace quorvanta::engines::archive {

StagedFileWriter::StagedFileWriter(int fd, ArchiveBudget budget, std::filesystem::path display_path)
    : fd_(fd), budget_(std::move(budget)), path_(std::move(display_path)) {}

std::expected<void, core::IoError> StagedFileWriter::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    // An interrupted write comes back through this check, so repeated signals cannot carry the
    // loop past its deadline.
    if (auto checked = check_archive_deadline(budget_, path_); !checked) {
      return std::unexpected(carried(std::move(checked).error()));
    }
    const std::size_t piece = std::min(bytes.size(), kMemberChunkBytes);
    const ssize_t written = ::write(fd_, bytes.data(), piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::IoError::from_errno(errno));
    }
    // A zero count for a non-empty piece makes no progress; retrying it could loop forever.
    if (written == 0) {
      return std::unexpected(core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    const auto count = static_cast<std::size_t>(written);
    // Counts only what write() took: if 40 of 100 bytes went out, 40 are accounted for here and
    // the next turn offers the other 60.
    if (budget_.disk_guard) {
      if (auto counted = disk_guard_account_written(*budget_.disk_guard, count); !counted) {
        return std::unexpected(carried(std::move(counted).error()));
      }
    }
    bytes = bytes.subspan(count);
    if (budget_.write_back_members) writeback_.wrote(fd_, count);
  }
  return {};
}

std::uint32_t update_crc32(std::uint32_t crc, std::span<const char> bytes) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

core::Result<CopiedData> copy_member_data(core::ByteReader& reader, ByteWriter& writer,
                                          std::uint64_t byte_limit,
                                          const std::filesystem::path& display_path,
                                          const ArchiveBudget& budget) {
  std::array<char, kMemberChunkBytes> chunk;
  CopiedData copied;
  for (;;) {
    QV_TRY(check_archive_deadline(budget, display_path));
    auto got = reader.read(chunk);
    if (!got) {
      if (got.error().kind() == core::IoErrorKind::Interrupted) continue;
      return std::unexpected(error_from_reader_io(display_path, got.error()));
    }
    if (*got == 0) return copied;
    const std::span<const char> bytes(chunk.data(), *got);
    copied.bytes = sat_add(copied.bytes, bytes.size());
    // Exactly byte_limit bytes pass and one more fails. The sum saturates, so a huge count cannot
    // wrap back under the limit.
    if (copied.bytes > byte_limit) return std::unexpected(expansion_error(display_path));
    report_bytes(budget, bytes.size());
    copied.crc32 = update_crc32(copied.crc32, bytes);
    if (auto written = writer.write_all(bytes); !written) {
      return std::unexpected(
          core::error_from_io("write staged archive data", display_path, written.error(), true));
    }
  }
}

}  // namespace quorvanta::engines::archive
