// The strict ZIP directory walk that comes before extraction: the end record
// and, where present, the ZIP64 locator and end record, then every central
// header, one at a time, with its ZIP64 fields. Ambiguous, split, encrypted,
// inconsistent or oversized directories are refused before a byte of member
// data is read; the caller sees each entry through a visitor (member names,
// registries and the job's deadline are its business).
//
// Reads the tail (at most 65557 bytes), the ZIP64 records, the central
// directory once header by header and once more as a whole for the footer
// scan; nothing before the central directory. Stateless; safe on any thread
// (each call walks its own file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/detect/detection_file.h"
#include "core/error/result.h"

namespace quorvanta::core {

// One central-directory entry with its ZIP64 fields resolved. `raw_name`
// points into the walk's buffer and lives until the visit returns.
struct ZipArchiveEntry {
  std::string_view raw_name;
  bool is_directory = false;  // a trailing slash or backslash, or a folder's Unix mode
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t method = 0;  // 0 stored, 8 DEFLATE, ...
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t version_made_by = 0;  // the host system in the upper byte
  std::uint32_t external_attributes = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::string_view extra;  // the central header's extra field, like raw_name
};

class ZipArchiveVisitor {
 public:
  virtual ~ZipArchiveVisitor() = default;
  // Before each central header is read.
  virtual Result<void> before_entry() = 0;
  // After the entry's own checks; a failure ends the walk.
  virtual Result<void> on_entry(const ZipArchiveEntry& entry) = 0;
};

struct ZipArchiveLimits {
  std::string_view operation;  // names every error; a literal
  std::uint64_t max_entries = 0;
  std::uint64_t memory_budget_bytes = 0;  // the index may take at most half
  std::size_t max_name_bytes = 4096;
};

// Limits for a caller that bounds the archive before handing it over (a
// document package read whole into memory): no entry, index or name-length
// limit here.
ZipArchiveLimits zip_unbounded_limits(std::string_view operation);

struct ZipArchiveDirectory {
  std::uint64_t entry_count = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t archive_size = 0;
};

// The fields of one entry that ZIP64 may carry.
struct ZipMemberFields {
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// Walks the directory of the `archive_size`-byte file. Structural faults are
// DecodeFailed, unsupported features UnsupportedInput, exceeded limits
// LimitsExceeded; a read failure is DecodeFailed with the I/O error's text
// (an error the file carries comes back unchanged). Leaves the file position
// anywhere.
Result<ZipArchiveDirectory> walk_zip_archive_directory(DetectionFile& file,
                                                       std::uint64_t archive_size,
                                                       const std::filesystem::path& path,
                                                       const ZipArchiveLimits& limits,
                                                       ZipArchiveVisitor& visitor);

// The unpacked size, packed size and local header offset of one entry: the
// 46-byte central header's values, with those set to their marker taken from
// the entry's ZIP64 extra block. Refuses cut-off or repeated extra blocks,
// missing ZIP64 values and an entry that starts on another disk.
Result<ZipMemberFields> resolve_zip64_fields(std::string_view header, std::string_view extra,
                                             const std::filesystem::path& path,
                                             std::string_view operation);

}  // namespace quorvanta::core
