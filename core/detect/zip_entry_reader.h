// ZipArchiveReader: the ZIP reader of extraction. It opens an archive from a
// seekable file, loading the central directory itself with the strict walk
// of zip_archive_directory.h, and gives every entry's description (name
// bytes, host system, external attributes, the MS-DOS time, the NTFS and
// extended-timestamp times of its extra field, sizes) and a stream of its
// decoded data that checks the CRC-32 once the data ends.
//
// Entries whose names are byte for byte equal count once (the first is
// kept). A reader borrows its file and is used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_archive_directory.h"
#include "core/detect/zip_member.h"
#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::uint16_t kZipNtfsExtraId = 0x000A;
inline constexpr std::uint16_t kZipExtendedTimeExtraId = 0x5455;

// The modification times an extra field carries.
struct ZipExtraTimes {
  std::optional<std::uint64_t> ntfs_mtime;  // FILETIME, 100 ns since 1601
  std::optional<std::uint32_t> unix_mtime;  // seconds since 1970
};

// Reads the NTFS (0x000A, tag 1) and extended-timestamp (0x5455, flag bit 0)
// modification times; fields too short to hold them are passed over.
ZipExtraTimes zip_extra_times(std::string_view extra);

struct ZipEntryInfo {
  std::string raw_name;
  bool is_directory = false;
  bool encrypted = false;
  std::uint8_t host_system = 0;  // 0 MS-DOS, 3 Unix, ...
  std::uint32_t external_attributes = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  ZipExtraTimes times;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
};

class ZipArchiveReader {
 public:
  // Walks the directory of the `archive_size`-byte file under `limits`;
  // failures are the walk's.
  static Result<ZipArchiveReader> open(DetectionFile& file, std::uint64_t archive_size,
                                       const std::filesystem::path& path,
                                       const ZipArchiveLimits& limits);

  std::size_t entry_count() const { return entries_.size(); }
  const ZipEntryInfo& entry(std::size_t index) const { return entries_[index]; }
  std::uint64_t directory_offset() const { return directory_offset_; }

  // The decoded data of entry `index` (stored or DEFLATE), size and CRC-32
  // checked at its end.
  Result<ZipMemberStream> open_data(std::size_t index) const;

  // Where entry `index`'s stored data (compressed as it is) begins, read from
  // its local header, whatever its method; the data must end before the
  // central directory. A damaged header is DecodeFailed; a read failure the
  // I/O error's Error.
  Result<std::uint64_t> data_offset(std::size_t index) const;

 private:
  ZipArchiveReader(DetectionFile& file, std::filesystem::path path)
      : file_(&file), path_(std::move(path)) {}

  DetectionFile* file_;
  std::filesystem::path path_;
  std::vector<ZipEntryInfo> entries_;
  std::uint64_t directory_offset_ = 0;
};

}  // namespace quorvanta::core
