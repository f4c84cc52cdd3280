// What every ZIP entry the engine writes carries, and the check of a written
// ZIP: the MS-DOS date and time, the extended-timestamp (0x5455) and NTFS
// (0x000A) extra fields that keep the exact modification time, the external
// attributes with all twelve mode bits, bit 11 (UTF-8 names) and ZIP64
// sizes for large members; validate_compressed_zip reads a written ZIP back
// against its member list.
//
// The writer puts the final flags and attributes into both headers as it
// writes them, so no entry is patched afterwards. Pure functions apart from
// the check, which runs on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/error/result.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/staged_member.h"

namespace quorvanta::engines::archive {

inline constexpr std::uint64_t kZipLargeFileAbove = 4294967294ULL;  // 0xFFFFFFFE

struct DosDateTime {
  std::uint16_t date = 0x21;  // 1980-01-01
  std::uint16_t time = 0;
  bool operator==(const DosDateTime&) const = default;
};

// UTC calendar fields of a Unix time in MS-DOS form; before 1980 and after
// 2107 the date is 1980-01-01 00:00; seconds are halved, 59 written as 58.
DosDateTime unix_to_dos_date_time(std::uint64_t seconds);

// Extra-field blocks: flag 0x01 and the seconds (5 bytes of data); the NTFS
// block with `ticks` in all three time slots (32 bytes of data).
std::string zip_extended_time_extra(std::uint32_t seconds);
std::string zip_ntfs_extra(std::uint64_t ticks);

// The external attributes of a member: the file type and all twelve mode
// bits in the upper half, and the MS-DOS directory bit for a folder.
std::uint32_t zip_external_attributes(bool is_directory, std::uint32_t mode);

// The options of an entry of archive creation: DEFLATE at level 6, the
// MS-DOS time, the extended timestamp below 2^32 s, the NTFS time always
// (UnsupportedInput "ZIP modification time exceeds NTFS range" when it does
// not fit), ZIP64 sizes above 4,294,967,294 bytes.
core::Result<core::ZipStreamedMember> zip_entry_options(std::uint64_t seconds, std::uint32_t nanos,
                                                        std::uint32_t mode, bool is_directory,
                                                        std::uint64_t counted_size,
                                                        const std::filesystem::path& display_path);

// Reads the written ZIP open on `fd` back: the entry count, and every
// entry's name ("name/" for a folder), kind, size and central CRC-32 against
// `members` in order; with `full_check` also the decompressed data.
core::Result<void> validate_compressed_zip(int fd, const std::filesystem::path& display_path,
                                           const std::vector<StagedMember>& members,
                                           bool full_check, const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
