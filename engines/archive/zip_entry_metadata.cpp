/*
 * Turns a modification time and mode into the fields of a ZIP entry, and compares a finished ZIP
 * with the members it should hold. zip_entry_options joins the small helpers into one record and
 * stores the time in up to three forms, since they differ in range and precision: two-second steps
 * from 1980 to 2107, whole seconds in 32 bits, and 100-nanosecond ticks. validate_compressed_zip
 * works from the other end and stops at the first difference.
 */
#include "engines/archive/zip_entry_metadata.h"

#include <unistd.h>

#include "core/detect/zip_entry_reader.h"
#include "core/detect/zip_members.h"
#include "core/error/debug_text.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/buffered_file.h"
#include "engines/archive/member_copy.h"
#include "engines/archive/member_decoding.h"
#include "engines/archive/zip_directory_check.h"

namespace quorvanta::engines::archive {

namespace {

// Writes the lowest byte first whatever the host's byte order, and drops bits above the given
// width: 32 in two bytes becomes 0x20 0x00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The century rule matters within the DOS range: 2000 is a leap year, 2100 is not.
bool leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

core::Error invalid(const std::filesystem::path& path, std::string_view detail) {
  return archive_error(core::ErrorKind::ValidationFailed, path,
                       "validate ZIP: " + std::string(detail));
}

}  // namespace

// Takes whole years, then whole months, off the day count. For 1000000000 seconds there are 11574
// days and 6400 seconds; 251 days remain in 2001 and 8 in September, giving 2001-09-09 01:46:40,
// packed as date 0x2B29 and time 0x0DD4.
DosDateTime unix_to_dos_date_time(std::uint64_t seconds) {
  std::uint64_t days = seconds / 86400;
  const std::uint64_t of_day = seconds % 86400;
  std::uint64_t year = 1970;
  // The upper end also bounds the loop: a huge time leaves it at 2108 and gets the default below.
  while (year <= 2107) {
    const std::uint64_t length = leap(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // The DOS year is a seven-bit count from 1980, so 127 for 2107 is the last that fits.
  if (year < 1980 || year > 2107) return {};
  static constexpr std::uint8_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::uint64_t month = 0;
  while (month < 11) {
    const std::uint64_t length = kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
    ++month;
  }
  const std::uint64_t hour = of_day / 3600;
  const std::uint64_t minute = of_day % 3600 / 60;
  const std::uint64_t second = std::min<std::uint64_t>(of_day % 60, 58);
  return {static_cast<std::uint16_t>(((year - 1980) << 9) | ((month + 1) << 5) | (days + 1)),
          static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

std::string zip_extended_time_extra(std::uint32_t seconds) {
  std::string out;
  put_le(out, core::kZipExtendedTimeExtraId, 2);
  // The length covers the flag byte and four time bytes but not the ID and length fields, so the
  // whole block takes 9 bytes.
  put_le(out, 5, 2);
  out.push_back(0x01);
  put_le(out, seconds, 4);
  return out;
}

std::string zip_ntfs_extra(std::uint64_t ticks) {
  std::string out;
  put_le(out, core::kZipNtfsExtraId, 2);
  // The 32 bytes are 4 reserved, 2 for the attribute tag, 2 for its size and 24 for three 8-byte
  // times; a change to one part has to be carried into both lengths.
  put_le(out, 32, 2);
  put_le(out, 0, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  for (int slot = 0; slot < 3; ++slot) put_le(out, ticks, 8);
  return out;
}

// The mask keeps type bits in `mode` from mixing with the type set here. A file with 0644 gives
// 0x81A40000, a folder with 0755 gives 0x41ED0010.
std::uint32_t zip_external_attributes(bool is_directory, std::uint32_t mode) {
  if (is_directory) return ((0040000U | (mode & 07777U)) << 16) | 0x10U;
  return (0100000U | (mode & 07777U)) << 16;
}

core::Result<core::ZipStreamedMember> zip_entry_options(std::uint64_t seconds, std::uint32_t nanos,
                                                        std::uint32_t mode, bool is_directory,
                                                        std::uint64_t counted_size,
                                                        const std::filesystem::path& display_path) {
  core::ZipStreamedMember options;
  options.method = core::kZipDeflated;
  options.level = 6;
  const DosDateTime dos = unix_to_dos_date_time(seconds);
  options.dos_date = dos.date;
  options.dos_time = dos.time;
  // A later time would wrap in the 32-bit field, so the block is left out and the NTFS one alone
  // keeps the exact time.
  if (seconds < (std::uint64_t{1} << 32)) {
    options.extra += zip_extended_time_extra(static_cast<std::uint32_t>(seconds));
  }
  __extension__ using Wide = unsigned __int128;
  // NTFS counts 100 ns ticks from 1601, hence the added seconds. The nanosecond product can pass
  // 64 bits while the tick count still fits, so it is formed in 128. Second 0 with 250 ns gives
  // 116444736000000002.
  const Wide ticks = ((Wide{seconds} + 11644473600U) * 1000000000U + nanos) / 100;
  if (ticks > Wide{UINT64_MAX}) {
    return std::unexpected(archive_error(core::ErrorKind::UnsupportedInput, display_path,
                                         "ZIP modification time exceeds NTFS range"));
  }
  options.extra += zip_ntfs_extra(static_cast<std::uint64_t>(ticks));
  // The 32-bit value 0xFFFFFFFF marks a size held in the ZIP64 field, so a member of exactly that
  // size must already count as large.
  options.large = counted_size > kZipLargeFileAbove;
  options.external_attributes = zip_external_attributes(is_directory, mode);
  return options;
}

core::Result<void> validate_compressed_zip(int fd, const std::filesystem::path& display_path,
                                           const std::vector<StagedMember>& members,
                                           bool full_check, const ArchiveBudget& budget) {
  QV_TRY(check_archive_deadline(budget, display_path));
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("reopen ZIP for validation", display_path,
                                               core::IoError::from_errno(errno), true));
  }
  const std::uint64_t size = QV_TRY(archive_file_size(fd, display_path));
  BufferedFdFile file(fd);
  // The entry limit follows the member list, not the budget's max_output_entries; the exact count
  // is compared below.
  const core::ZipArchiveLimits limits{kProcessArchive, members.size() + 1,
                                      budget.memory_budget_bytes};
  auto reader = core::ZipArchiveReader::open(file, size, display_path, limits);
  if (!reader) return std::unexpected(invalid(display_path, reader.error().detail));
  if (reader->entry_count() != members.size()) {
    return std::unexpected(invalid(display_path, "ZIP entry count differs"));
  }
  if (!full_check && budget.progress) budget.progress->set_total(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    QV_TRY(check_archive_deadline(budget, display_path));
    const StagedMember& member = members[i];
    const core::ZipEntryInfo& entry = reader->entry(i);
    const std::string expected = member.is_directory ? member.name + "/" : member.name;
    const bool entry_is_folder =
        !entry.raw_name.empty() && (entry.raw_name.back() == '/' || entry.raw_name.back() == '\\');
    // Entries and members are paired by index, so the ZIP must have been written in the order of
    // `members`.
    if (entry.raw_name != expected || entry.unpacked_size != member.size ||
        entry_is_folder != member.is_directory || entry.crc32 != member.crc32) {
      return std::unexpected(invalid(display_path, "ZIP entry name, type, size or CRC differs"));
    }
    if (full_check) {
      auto stream = reader->open_data(i);
      if (!stream) return std::unexpected(invalid(display_path, stream.error().detail));
      ZipDataReader data(*stream);
      DiscardWriter sink;
      // The data is decoded into a sink that drops it; only the byte count and CRC of the copy are
      // wanted.
      auto copied = copy_member_data(data, sink, entry.unpacked_size, display_path, budget);
      if (!copied) {
        const core::ErrorKind kind = copied.error().kind;
        // A limit or a cancellation says nothing about the ZIP itself, so these keep their kind;
        // other failures become ValidationFailed.
        if (kind == core::ErrorKind::LimitsExceeded || kind == core::ErrorKind::Cancelled) {
          return std::unexpected(std::move(copied).error());
        }
        return std::unexpected(invalid(display_path, core::error_text(copied.error())));
      }
      // The test above compared what the directory claims; this one compares what was really
      // decoded.
      if (copied->bytes != member.size || copied->crc32 != member.crc32) {
        return std::unexpected(invalid(display_path, "ZIP decompressed size or CRC differs"));
      }
    } else if (budget.progress) {
      budget.progress->advance(1);
    }
  }
  return {};
}

}  // namespace quorvanta::engines::archive
