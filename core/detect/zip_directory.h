// The bounded ZIP directory walk of content detection: the end record, the
// central directory's entry names and the one "mimetype" part. The Members
// walk applies the same rules to archives whose members are then read one by
// one (zip_member.h).
//
// Detection reads at most the 65557-byte tail, a directory of at most 4 MiB
// and 10000 entries, and a mimetype part of at most 4096 bytes; nothing else
// of the archive is read or decompressed, except in an archive without its
// end record (at most 64 MiB of DEFLATE data, decoded and dropped). Stateless; safe on any thread (each call
// walks its own file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_records.h"
#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::uint64_t kZipTailBytes = 65557;
inline constexpr std::uint64_t kZipMaxEntries = 10000;
inline constexpr std::uint64_t kZipMaxDirectoryBytes = 4194304;
inline constexpr std::uint32_t kZipMaxMimetypeBytes = 4096;
// A ZIP without its end record: the DEFLATE data detection may decode to
// find the members whose sizes follow their data (zip_local_walk.h).
inline constexpr std::uint64_t kZipMaxScannedBytes = 64ull << 20;

// LimitsExceeded, "inspect ZIP directory": the archive is beyond the
// detection bounds, or uses ZIP64 or several disks.
Error zip_bounds_error(const std::filesystem::path& path);

struct ZipDirectory {
  std::uint32_t offset = 0;  // of the central directory
  std::string bytes;         // the central directory itself
  std::vector<std::string_view> names;  // entry names, pointing into `bytes`
  std::vector<ZipCentralHeader> entries;  // the central headers, in the order of `names`
  std::optional<ZipCentralHeader> mimetype;  // its central header

  bool contains(std::string_view name) const;
};

// How the walk treats what it finds. Strict is the detection walk; Pages is
// the looser walk that only looks for a Pages document's parts; Members is
// the Strict walk without detection's entry and directory-size caps, for
// archives held in memory under the caller's own limits (the end record
// still bounds them to 65535 entries).
enum class ZipWalk : std::uint8_t { Strict, Pages, Members };

// Why a walk stopped: an I/O failure (its operation names the read) or a rule
// of the format that the archive broke.
struct ZipFailure {
  Error error;
  bool io = false;
};

// Reads the end record and walks the whole central directory. In Strict and
// Members mode every broken rule is unknown_format_error or zip_bounds_error; in Pages mode
// the I/O operations are all "inspect Pages ZIP" and size fields, extra fields
// and repeated names are not looked at.
std::expected<ZipDirectory, ZipFailure> read_zip_directory(DetectionFile& file,
                                                           const std::filesystem::path& path,
                                                           ZipWalk walk);

// The decoded content of the recorded "mimetype" part (at most 4096 bytes).
Result<std::string> read_zip_mimetype(DetectionFile& file, const std::filesystem::path& path,
                                      const ZipDirectory& directory);

// The decoded content of one stored or deflated part of the directory, of at
// most `limit` bytes (zip_bounds_error above it); a part that breaks the
// format's rules is unknown_format_error.
Result<std::string> read_zip_small_part(DetectionFile& file, const std::filesystem::path& path,
                                        const ZipDirectory& directory, const ZipCentralHeader& entry,
                                        std::string_view part_name, std::uint32_t limit);

}  // namespace quorvanta::core
