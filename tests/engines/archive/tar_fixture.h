// Hand-made TAR blocks for the stream reader's tests: headers with exact
// field bytes (GNU, POSIX ustar and pre-POSIX), PAX payloads and end blocks,
// for the cases no archiver writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engines/archive/tar_block_reader.h"

namespace quorvanta::engines::archive {

enum class TarMagic { Gnu, Ustar, V7 };

struct TarHeaderSpec {
  std::string name{};
  char typeflag = '0';
  std::uint64_t size = 0;
  std::string mode = "0000644";
  std::string mtime = "14520000000";  // octal text, or raw bytes when 12 long
  TarMagic magic = TarMagic::Gnu;
  std::string prefix{};  // ustar only
  std::string size_field{};  // raw 12 bytes instead of the octal size
};

inline void put_field(std::string& block, std::size_t offset, std::size_t length,
                      std::string_view value) {
  std::copy_n(value.data(), std::min(length, value.size()), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

inline std::string octal_field(std::uint64_t value, std::size_t digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
  return text;
}

// One header block with a correct checksum.
inline std::string tar_header(const TarHeaderSpec& spec) {
  std::string block(kTarBlockBytes, '\0');
  put_field(block, 0, 100, spec.name);
  put_field(block, 100, 8, spec.mode);
  put_field(block, 108, 8, "0000000");
  put_field(block, 116, 8, "0000000");
  put_field(block, 124, 12, spec.size_field.empty() ? octal_field(spec.size, 11) : spec.size_field);
  put_field(block, 136, 12, spec.mtime);
  block[156] = spec.typeflag;
  if (spec.magic == TarMagic::Gnu) put_field(block, 257, 8, std::string_view("ustar  \0", 8));
  if (spec.magic == TarMagic::Ustar) {
    put_field(block, 257, 8, std::string_view("ustar\0" "00", 8));
    put_field(block, 345, 155, spec.prefix);
  }
  put_field(block, 148, 8, octal_field(tar_header_checksum(block), 6) + std::string("\0 ", 2));
  return block;
}

inline std::string tar_padded(std::string_view payload) {
  std::string out(payload);
  out.resize((out.size() + 511) / 512 * 512, '\0');
  return out;
}

// A header (its size taken from the payload) followed by the padded payload.
inline std::string tar_entry(TarHeaderSpec spec, std::string_view payload = {}) {
  spec.size = payload.size();
  return tar_header(spec) + tar_padded(payload);
}

inline std::string tar_file(std::string name, std::string_view payload) {
  return tar_entry({.name = std::move(name)}, payload);
}

// One PAX record with its length computed.
inline std::string pax_record(std::string_view key, std::string_view value) {
  const std::string body = " " + std::string(key) + "=" + std::string(value) + "\n";
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

inline std::string pax_header(std::string_view records, char typeflag = 'x') {
  return tar_entry({.name = "PaxHeaders/x", .typeflag = typeflag, .magic = TarMagic::Ustar}, records);
}

inline std::string long_name_header(std::string_view payload, char typeflag = 'L') {
  return tar_entry({.name = "././@LongLink", .typeflag = typeflag}, payload);
}

inline std::string tar_end(std::size_t blocks = 2) { return std::string(blocks * kTarBlockBytes, '\0'); }

}  // namespace quorvanta::engines::archive
