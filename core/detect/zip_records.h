// The fixed records of a ZIP archive as both directory walks read them: the
// end record, its search in the file's tail, the central header and the
// blocks of an extra field. All fields are little-endian. Pure functions;
// the caller checks that the bytes are long enough; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/detect/little_endian.h"

namespace quorvanta::core {

inline constexpr std::string_view kZipLocalSignature = "PK\x03\x04";
inline constexpr std::string_view kZipEndSignature = "PK\x05\x06";
inline constexpr std::string_view kZipCentralSignature = "PK\x01\x02";
inline constexpr std::string_view kZip64EndSignature = "PK\x06\x06";
inline constexpr std::string_view kZip64LocatorSignature = "PK\x06\x07";
inline constexpr std::size_t kZipEndRecordBytes = 22;
inline constexpr std::size_t kZipCentralHeaderBytes = 46;
inline constexpr std::size_t kZip64LocatorBytes = 20;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset that stands for its ZIP64 field.
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
// The general-purpose flag of sizes given after the data.
inline constexpr std::uint16_t kZipDescriptorFlag = 0x0008;

struct ZipEndRecord {
  std::uint16_t disk = 0;
  std::uint16_t directory_disk = 0;
  std::uint16_t entries_here = 0;
  std::uint16_t entries_total = 0;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
  std::uint16_t comment_length = 0;
};

struct ZipCentralHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t packed_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
  std::uint16_t comment_length = 0;
  std::uint16_t disk_start = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t local_header_offset = 0;
  std::uint16_t version_made_by = 0;  // the host system in the upper byte
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};

// Where the end record starts in `tail` (the last bytes of the file): the
// position nearest the end that holds its signature and whose comment reaches
// exactly to the end of the file. A signature whose comment length does not
// reach there is passed over.
std::optional<std::size_t> find_zip_end_record(std::string_view tail);

// For a ZIP that other data follows (a writer's or a medium's padding, as
// bsdtar and unzip read it): the position nearest the end of `tail` that
// holds the end record's signature with its whole record and comment inside
// `tail` and bytes after them. Only for a tail in which
// find_zip_end_record finds nothing.
std::optional<std::size_t> find_padded_zip_end_record(std::string_view tail);

// `record` holds at least 22 bytes.
ZipEndRecord parse_zip_end_record(std::string_view record);

// `header` holds at least 46 bytes; its signature is not checked.
ZipCentralHeader parse_zip_central_header(std::string_view header);

enum class ZipExtraWalk : std::uint8_t { Complete, Stopped, Truncated };

// Walks the blocks of an extra field in order, calling visit(id, data) for
// each; a visit that answers false stops the walk. Truncated when fewer than
// 4 bytes are left for a block header or a block is longer than what follows,
// unless those bytes are all zero: the padding aligning tools (zipalign)
// leave after the blocks.
template <class Visit>
ZipExtraWalk walk_zip_extra_field(std::string_view extra, Visit&& visit) {
  const auto cut = [&] {
    const bool padding = extra.find_first_not_of('\0') == std::string_view::npos;
    return padding ? ZipExtraWalk::Complete : ZipExtraWalk::Truncated;
  };
  while (!extra.empty()) {
    if (extra.size() < 4) return cut();
    const std::uint16_t id = le16(extra, 0);
    const std::size_t size = le16(extra, 2);
    if (size > extra.size() - 4) return cut();
    if (!visit(id, extra.substr(4, size))) return ZipExtraWalk::Stopped;
    extra.remove_prefix(4 + size);
  }
  return ZipExtraWalk::Complete;
}

// The position of the first footer signature (end record, ZIP64 end record or
// ZIP64 locator) in `bytes`, if any.
std::optional<std::size_t> find_zip_footer_signature(std::string_view bytes);

}  // namespace quorvanta::core
