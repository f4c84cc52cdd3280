// Member records and member data of a ZIP archive, on top of the strict
// directory walk: every central-directory entry with its name, sizes, method
// and checksum, and one member's content read through its local header
// (stored or DEFLATE), checked against its recorded size and CRC-32.
//
// The caller bounds the archive; the records are as many as the directory
// lists. Stateless; safe on any thread (each call reads its own file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_archive_directory.h"
#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;

struct ZipMemberRecord {
  std::string name;  // as stored, not decoded
  bool is_directory = false;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
};

struct ZipMemberList {
  ZipArchiveDirectory directory;
  std::vector<ZipMemberRecord> members;  // in central-directory order
};

// Walks the directory of the `archive_size`-byte file under `limits` (see
// walk_zip_archive_directory; encrypted members are refused there).
Result<ZipMemberList> read_zip_member_records(DetectionFile& file, std::uint64_t archive_size,
                                              const std::filesystem::path& path,
                                              const ZipArchiveLimits& limits);

// The member's whole content. A method other than stored or DEFLATE is
// UnsupportedInput; a damaged local header, data that runs into the central
// directory, or content whose size or CRC-32 differs from the record is
// DecodeFailed. The output grows as data arrives: it is first reserved with
// the smallest of the recorded size, the archive size and 1 MiB, so a forged
// size never decides an allocation alone.
Result<std::string> read_zip_member_data(DetectionFile& file, const ZipMemberList& list,
                                         const ZipMemberRecord& member,
                                         const std::filesystem::path& path,
                                         std::string_view operation);

// The CRC-32 of ZIP members.
std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace quorvanta::core
