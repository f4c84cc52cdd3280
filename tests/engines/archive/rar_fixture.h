// A small writer of stored RAR 4 and RAR 5 archives for the tests, with
// correct header CRCs unless told otherwise, and the pieces to build broken
// variants (flags, counts, sizes, records). No RAR writer ships with Debian;
// the tools tests check what this writes with lsar and bsdtar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive::rar_fixture {

inline constexpr std::string_view kRar4Signature{"Rar!\x1a\x07\x00", 7};
inline constexpr std::string_view kRar5Signature{"Rar!\x1a\x07\x01\x00", 8};

inline std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::uint32_t crc(std::string_view bytes) { return update_crc32(0, bytes); }

// --- RAR 4 -----------------------------------------------------------------

// A block: HEAD_CRC, HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE and the rest of the
// header. `head_size` replaces the computed size when set.
inline std::string rar4_block(std::uint8_t type, std::uint16_t flags, std::string_view rest,
                              int head_size = -1, bool bad_crc = false) {
  const std::uint64_t size = head_size >= 0 ? static_cast<std::uint64_t>(head_size) : 7 + rest.size();
  std::string tail = le(type, 1) + le(flags, 2) + le(size, 2) + std::string(rest);
  const std::uint32_t sum = crc(tail) ^ (bad_crc ? 1u : 0u);
  return le(sum & 0xFFFF, 2) + tail;
}

inline std::string rar4_main(std::uint16_t flags = 0) { return rar4_block(0x73, flags, std::string(6, '\0')); }
inline std::string rar4_end(std::uint16_t flags = 0x4000) { return rar4_block(0x7B, flags, ""); }

struct Rar4File {
  std::string name{};
  std::string data{};
  std::uint8_t type = 0x74;
  std::uint16_t extra_flags = 0;
  std::uint8_t host_os = 3;  // Unix
  std::uint32_t attributes = 0100644;
  bool directory = false;
  std::int64_t unpacked = -1;  // -1: the data's size
  std::int64_t packed = -1;    // -1: the data's size
  std::int64_t file_crc = -1;  // -1: the data's CRC-32
  bool bad_header_crc = false;
};

// The file header and its (stored) data area.
inline std::string rar4_file(const Rar4File& file) {
  const std::uint16_t flags = 0x8000 | file.extra_flags | (file.directory ? 0x00E0 : 0);
  const std::uint32_t attributes = file.directory && file.attributes == 0100644 ? 040755 : file.attributes;
  const std::string rest =
      le(file.packed >= 0 ? static_cast<std::uint64_t>(file.packed) : file.data.size(), 4) +
      le(file.unpacked >= 0 ? static_cast<std::uint64_t>(file.unpacked) : file.data.size(), 4) +
      le(file.host_os, 1) +
      le(file.file_crc >= 0 ? static_cast<std::uint64_t>(file.file_crc) : crc(file.data), 4) +
      le(0x5A8C4E20, 4) /* DOS time */ + le(29, 1) + le(0x30, 1) /* stored */ + le(file.name.size(), 2) +
      le(attributes, 4) + file.name;
  return rar4_block(file.type, flags, rest, -1, file.bad_header_crc) + file.data;
}

// --- RAR 5 -----------------------------------------------------------------

inline std::string vint(std::uint64_t value) {
  std::string out;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
  return out;
}

// A header: CRC-32, size, type, flags, the extra-area and data sizes when
// present, the type's fields and the extra area.
inline std::string rar5_block(std::uint64_t type, std::uint64_t flags, std::string_view fields,
                              std::string_view extra = {}, std::int64_t data_size = -1, bool bad_crc = false) {
  if (!extra.empty()) flags |= 0x0001;
  if (data_size >= 0) flags |= 0x0002;
  std::string body = vint(type) + vint(flags);
  if (!extra.empty()) body += vint(extra.size());
  if (data_size >= 0) body += vint(static_cast<std::uint64_t>(data_size));
  body += std::string(fields) + std::string(extra);
  const std::string size = vint(body.size());
  return le(crc(size + body) ^ (bad_crc ? 1u : 0u), 4) + size + body;
}

inline std::string rar5_main(std::uint64_t archive_flags = 0, std::uint64_t header_flags = 0) {
  return rar5_block(1, header_flags, vint(archive_flags));
}
inline std::string rar5_end(std::uint64_t end_flags = 0) { return rar5_block(5, 0, vint(end_flags)); }

inline std::string rar5_record(std::uint64_t type, std::string_view data) {
  const std::string body = vint(type) + std::string(data);
  return vint(body.size()) + body;
}

// A Unix symbolic link record (file-system redirection).
inline std::string rar5_symlink_record(std::string_view target) {
  return rar5_record(5, vint(1) + vint(0) + vint(target.size()) + std::string(target));
}

struct Rar5File {
  std::string name{};
  std::string data{};
  std::uint64_t type = 2;
  std::uint64_t header_flags = 0;
  std::uint64_t extra_file_flags = 0;
  std::uint64_t host_os = 1;  // Unix
  std::uint64_t attributes = 0100644;
  bool directory = false;
  bool with_crc = true;
  std::string extra{};
  std::int64_t unpacked = -1;
  std::int64_t packed = -1;
  std::int64_t file_crc = -1;
  bool bad_header_crc = false;
};

inline std::string rar5_file(const Rar5File& file) {
  std::uint64_t file_flags = 0x0002 | file.extra_file_flags;  // modification time present
  if (file.directory) file_flags |= 0x0001;
  if (file.with_crc && !file.directory) file_flags |= 0x0004;
  const std::uint64_t attributes = file.directory && file.attributes == 0100644 ? 040755 : file.attributes;
  std::string fields = vint(file_flags) +
                       vint(file.unpacked >= 0 ? static_cast<std::uint64_t>(file.unpacked) : file.data.size()) +
                       vint(attributes) + le(1700000000, 4);
  if ((file_flags & 0x0004) != 0) {
    fields += le(file.file_crc >= 0 ? static_cast<std::uint64_t>(file.file_crc) : crc(file.data), 4);
  }
  fields += vint(file.directory ? 0 : 0) /* stored */ + vint(file.host_os) + vint(file.name.size()) + file.name;
  const std::int64_t packed = file.packed >= 0 ? file.packed : static_cast<std::int64_t>(file.data.size());
  return rar5_block(file.type, file.header_flags, fields, file.extra, packed, file.bad_header_crc) + file.data;
}

}  // namespace quorvanta::engines::archive::rar_fixture
