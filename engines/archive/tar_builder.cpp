/*
 * Lays out TAR members as 512-byte blocks and streams them to a writer. For a member, append first
 * puts the prefix that tar_member_prefix builds, then lets copy_member_data pour the data through
 * Gather, then pads. Headers, data and padding all pass through gather into the shared gathered_
 * buffer, so the order of calls is the order in the archive. finish has to come last: it adds the
 * end blocks and writes the tail that gather still holds back.
 */
#include "engines/archive/tar_builder.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/error/utf8.h"
#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {

namespace {

constexpr std::size_t kBlock = 512;

void put_text(std::string& block, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A size of 1300 leaves 276 bytes in its last block and gets 236 zeros; the outer modulo turns the
// 512 of an exact multiple into 0.
std::string padding(std::uint64_t size) {
  return std::string(static_cast<std::size_t>((kBlock - size % kBlock) % kBlock), '\0');
}

}  // namespace

std::string tar_number_field(std::uint64_t value, std::size_t length) {
  const std::size_t digits = length - 1;
  // Each octal digit holds 3 bits, so a 12-byte field takes values below 2^33 = 8589934592. From
  // 22 digits on any 64-bit value fits, and testing that first keeps the shift below 64 bits.
  if (digits >= 22 || value < (std::uint64_t{1} << (3 * digits))) {
    return fmt::format("{:0{}o}", value, digits) + std::string(1, '\0');
  }
  std::string field(length, '\0');
  field[0] = static_cast<char>(0x80);
  // Fills from the last byte backwards and stops before byte 0, which holds the 0x80 marker.
  // 8589934592 in 12 bytes becomes 0x80, six zeros, 0x02 and four zeros.
  for (std::size_t i = 0; i < 8 && i + 1 < length; ++i) {
    field[length - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return field;
}

std::string tar_gnu_header(std::string_view name, const TarMemberFields& fields, char type) {
  std::string block(kBlock, '\0');
  put_text(block, 0, name.substr(0, kTarNameField));
  put_text(block, 100, tar_number_field(fields.mode & 0777U, 8));
  if (fields.owner_digits) {
    put_text(block, 108, tar_number_field(0, 8));
    put_text(block, 116, tar_number_field(0, 8));
  }
  put_text(block, 124, tar_number_field(fields.size, 12));
  put_text(block, 136, tar_number_field(fields.mtime_seconds, 12));
  block[156] = type;
  put_text(block, 257, std::string_view("ustar  \0", 8));
  // The checksum counts its own field as spaces, so these go in first and the sum is written once
  // all other fields are set. At most 512 * 255 = 130560, it fits the seven octal digits.
  put_text(block, 148, "        ");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  put_text(block, 148, tar_number_field(sum, 8));
  return block;
}

std::string_view tar_short_name(std::string_view name) {
  std::size_t cut = std::min(name.size(), kTarNameField);
  // Step back over continuation bytes so the cut ends on a whole character.
  if (cut < name.size()) {
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  }
  return name.substr(0, cut);
}

std::string pax_mtime_record(std::uint64_t seconds, std::uint32_t nanos) {
  const std::string body = fmt::format(" mtime={}.{:09}\n", seconds, nanos);
  // The length counts its own digits, so it is raised until it agrees with itself. With ten-digit
  // seconds the body has 28 bytes: 29 fails, as 2 + 28 is 30, and 30 holds.
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

std::string tar_member_prefix(const TarMemberFields& fields, std::uint32_t pax_nanos) {
  std::string out;
  if (fields.name.size() > kTarNameField) {
    TarMemberFields link;
    link.mode = 0644;
    // The stored name includes its NUL: a 150-byte name gives size 151 and 361 bytes of padding.
    link.size = fields.name.size() + 1;
    link.owner_digits = fields.owner_digits;
    out += tar_gnu_header(kGnuLongLinkName, link, 'L');
    out += fields.name;
    out.push_back('\0');
    out += padding(link.size);
  }
  if (pax_nanos != 0) {
    const std::string record = pax_mtime_record(fields.mtime_seconds, pax_nanos);
    std::string block(kBlock, '\0');
    put_text(block, 100, tar_number_field(0, 8));
    put_text(block, 108, tar_number_field(0, 8));
    put_text(block, 116, tar_number_field(0, 8));
    put_text(block, 124, tar_number_field(record.size(), 12));
    put_text(block, 136, tar_number_field(0, 12));
    block[156] = 'x';
    // The literal is split because "\000" would be read as one octal escape and swallow the two
    // zeros of the version.
    put_text(block, 257, std::string_view("ustar\0" "00", 8));
    put_text(block, 148, "        ");
    unsigned sum = 0;
    for (const char c : block) sum += static_cast<unsigned char>(c);
    put_text(block, 148, tar_number_field(sum, 8));
    out += block;
    out += record;
    out += padding(record.size());
  }
  out += tar_gnu_header(tar_short_name(fields.name), fields, fields.is_directory ? '5' : '0');
  return out;
}

// Lets copy_member_data, which wants a ByteWriter, feed the same buffer as the headers, so data
// cannot overtake them.
std::expected<void, core::IoError> TarBuilder::Gather::write_all(std::span<const char> bytes) {
  return builder_.gather(bytes);
}

std::expected<void, core::IoError> TarBuilder::gather(std::span<const char> bytes) {
  while (!bytes.empty()) {
    // Between calls the buffer is short of a full chunk, so each pass takes at least one byte.
    // With 32000 bytes held and 1000 arriving, 768 complete a 32768-byte chunk and 232 stay.
    const std::size_t take = std::min(bytes.size(), kMemberChunkBytes - gathered_.size());
    gathered_.append(bytes.data(), take);
    bytes = bytes.subspan(take);
    if (gathered_.size() == kMemberChunkBytes) {
      QV_TRY(out_.write_all(std::span<const char>(gathered_.data(), gathered_.size())));
      gathered_.clear();
    }
  }
  return {};
}

core::Result<void> TarBuilder::put(std::string_view bytes) {
  if (auto written = gather(std::span<const char>(bytes.data(), bytes.size())); !written) {
    return std::unexpected(error_from_reader_io(path_, written.error()));
  }
  return {};
}

core::Result<void> TarBuilder::append(const TarMemberFields& fields, std::uint32_t pax_nanos,
                                      core::ByteReader* data) {
  QV_TRY(check_archive_deadline(budget_, path_));
  TarMemberFields written = fields;
  // A directory carries no data, so its header must declare 0 even if the caller gave a size;
  // otherwise a reader would take the next header for payload.
  if (fields.is_directory) written.size = 0;
  QV_TRY(put(tar_member_prefix(written, pax_nanos)));
  if (fields.is_directory || data == nullptr) return {};
  Gather into(*this);
  const CopiedData copied = QV_TRY(copy_member_data(*data, into, fields.size, path_, budget_));
  // The header has already promised fields.size bytes, so a shorter source can only be reported,
  // not mended.
  if (copied.bytes != fields.size) {
    return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, path_,
                                         "truncated archive member"));
  }
  return put(padding(fields.size));
}

core::Result<void> TarBuilder::finish() {
  QV_TRY(put(std::string(2 * kBlock, '\0')));
  // Writes directly, as gather passes on full chunks only. The span is empty if the zero blocks
  // just completed a chunk.
  if (auto written = out_.write_all(std::span<const char>(gathered_.data(), gathered_.size()));
      !written) {
    return std::unexpected(error_from_reader_io(path_, written.error()));
  }
  gathered_.clear();
  return {};
}

}  // namespace quorvanta::engines::archive
