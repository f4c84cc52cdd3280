/*
 * Walks the members at the start of a ZIP and writes the central directory and end record that
 * describe them. Each pass of rebuild_zip_directory checks one local header, finds where its data
 * ends, through deflate_length and read_descriptor where the header does not tell, and adds one
 * central header. RebuiltZipFile then shows the members and the new directory as one seekable
 * file, joined at members_end. The helpers leave the file at differing positions, so each seeks
 * before it reads.
 */
#include "core/detect/zip_local_walk.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/detect/little_endian.h"
#include "core/detect/zip_records.h"
#include "core/error/result.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kDescriptorSignature = "PK\x07\x08";
constexpr std::size_t kLocalHeaderBytes = 30;
// The end record's 22 fixed bytes plus the longest comment its 16-bit length can give: 22 + 65535
// = 65557.
constexpr std::uint64_t kTailBytes = 65557;
// The end record holds the entry count in 16 bits, so a larger count could not be written.
constexpr std::uint64_t kMostEntries = 0xFFFF;
constexpr std::uint16_t kDeflated = 8;

// Only the signature is looked for; the record behind it is not parsed. A file shorter than
// kTailBytes is searched whole: at 1000 bytes, tail_size is 1000 and the seek goes to 0.
IoExpected<bool> has_end_record(DetectionFile& file, std::uint64_t size) {
  const std::uint64_t tail_size = std::min(size, kTailBytes);
  std::string tail(tail_size, '\0');
  QV_TRY(file.seek_to(size - tail_size));
  QV_TRY(read_exact(file, tail));
  return tail.find(kZipEndSignature) != std::string::npos;
}

// The extra field without its ZIP64 blocks, which a rebuilt entry never
// needs; nothing of a field whose blocks do not parse.
std::string extra_without_zip64(std::string_view extra) {
  std::string kept;
  const ZipExtraWalk walked = walk_zip_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
    if (id != kZip64ExtraId) {
      // A kept block is written again as id, size and data, so one with 8 bytes of data takes 12.
      put16(kept, id);
      put16(kept, static_cast<std::uint16_t>(data.size()));
      kept.append(data);
    }
    return true;
  });
  return walked == ZipExtraWalk::Complete ? kept : std::string();
}

// What a member's data gives: its CRC-32 and sizes, from the local header
// or from the data descriptor after the data.
struct MemberSums {
  std::uint32_t crc = 0;
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
};

// The central header of the member whose local header is `local`.
void append_central_header(std::string& out, std::string_view local, const MemberSums& sums,
                           std::string_view name, std::string_view extra, std::uint64_t offset) {
  put32(out, le32(kZipCentralSignature, 0));
  put16(out, le16(local, 4));  // made by: the version needed, on no particular host
  // Version needed, flags, method, time and date: five 16-bit fields that stand in the same order
  // in both headers. The copy stops at 14, the CRC-32, because that and the sizes may be zero in
  // the local header and come from `sums`.
  for (std::size_t at = 4; at < 14; at += 2) put16(out, le16(local, at));
  put32(out, sums.crc);
  put32(out, sums.packed);
  put32(out, sums.unpacked);
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, static_cast<std::uint16_t>(extra.size()));
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  // A local header has no external attributes, so the last character of the name is the one sign
  // of a folder.
  const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  put32(out, folder ? 0x10 : 0);  // the MS-DOS folder attribute
  // The walk takes no member starting at or past kZip64Marker32, so the offset fits in 32 bits.
  put32(out, static_cast<std::uint32_t>(offset));
  out.append(name);
  out.append(extra);
}

// The data descriptor at `at`, with or without its signature: its sums and
// where it ends; none when it does not fit in the file.
IoExpected<std::optional<std::pair<MemberSums, std::uint64_t>>> read_descriptor(DetectionFile& file,
                                                                                std::uint64_t at,
                                                                                std::uint64_t size) {
  std::array<char, 16> raw{};
  // `at` must not be past `size`, or the subtraction wraps. Sixteen bytes hold the longest form,
  // signature and three sums; near the end of the file fewer will do if the signature is absent.
  const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), size - at));
  QV_TRY(file.seek_to(at));
  QV_TRY(read_exact(file, std::span<char>(raw.data(), have)));
  const std::string_view bytes(raw.data(), have);
  // With `at` 1000, a descriptor with its signature ends at 1016 and one without at 1012.
  const std::size_t from = bytes.starts_with(kDescriptorSignature) ? 4 : 0;
  if (bytes.size() < from + 12) return std::nullopt;
  return std::pair{MemberSums{le32(bytes, from), le32(bytes, from + 4), le32(bytes, from + 8)},
                   at + from + 12};
}

// The length of the DEFLATE stream at `at`, found by decoding it (nothing
// kept) within `budget` bytes of input, which it uses up; none when the
// stream is damaged, cut off or longer than the budget.
IoExpected<std::optional<std::uint64_t>> deflate_length(DetectionFile& file, std::uint64_t at,
                                                        std::uint64_t size, std::uint64_t& budget) {
  z_stream stream{};
  // Negative window bits tell zlib to expect raw DEFLATE, which is how ZIP stores it, with no zlib
  // header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string in(65536, '\0');
  std::string out(65536, '\0');
  std::uint64_t consumed = 0;
  std::optional<std::uint64_t> length;
  QV_TRY(file.seek_to(at));
  for (int status = Z_OK; status == Z_OK;) {
    // Neither the file's end nor the budget is passed. With 100000 bytes left in the file and a
    // budget of 70000, the reads are 65536 and 4464 bytes; then `want` is 0 and the length stays
    // unset.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({in.size(), size - at - consumed, budget}));
    if (want == 0) break;
    auto got = read_up_to(file, std::span<char>(in.data(), want));
    if (!got) {
      inflateEnd(&stream);
      return std::unexpected(std::move(got).error());
    }
    if (*got == 0) break;
    budget -= *got;
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(*got);
    // The same output buffer is filled again and again, since only the input position matters,
    // until the piece is used up or the stream ends or fails.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
    } while (status == Z_OK && stream.avail_in > 0);
    // At the end of the stream, avail_in counts bytes that belong to what follows. If the stream
    // ends 1000 bytes into the second piece, `consumed` is 65536 + 1000 = 66536.
    consumed += *got - stream.avail_in;
    if (status == Z_STREAM_END) length = consumed;
  }
  inflateEnd(&stream);
  return length;
}

}  // namespace

// A pass either adds a member whole or breaks before adding anything: the directory, the count and
// members_end change only after the last check. An I/O error gives up the whole result, members
// already found included.
IoExpected<std::optional<RebuiltZipDirectory>> rebuild_zip_directory(DetectionFile& file,
                                                                     const ZipLocalWalkLimits& limits) {
  const std::uint64_t size = QV_TRY(file.seek_end());
  if (size < kLocalHeaderBytes || QV_TRY(has_end_record(file, size))) return std::nullopt;
  const std::uint64_t max_entries = std::min(limits.max_entries, kMostEntries);
  RebuiltZipDirectory rebuilt;
  // One budget for all members: deflate_length lowers it, so many small streams cost no more than
  // one large one.
  std::uint64_t scan_budget = limits.max_scanned_bytes;
  std::uint64_t at = 0;
  std::string fields;
  // `at` is never past `size`, since every accepted end was checked against it, so the subtraction
  // cannot wrap.
  while (rebuilt.entries < max_entries && size - at >= kLocalHeaderBytes && at < kZip64Marker32) {
    std::array<char, kLocalHeaderBytes> raw{};
    QV_TRY(file.seek_to(at));
    QV_TRY(read_exact(file, raw));
    const std::string_view local(raw.data(), raw.size());
    if (!local.starts_with(kZipLocalSignature)) break;
    const std::uint16_t flags = le16(local, 6);
    const std::uint32_t packed = le32(local, 18);
    const std::uint32_t unpacked = le32(local, 22);
    // Sizes written after the data, or beyond 32 bits: not known from here.
    if (packed == kZip64Marker32 || unpacked == kZip64Marker32) break;
    // The flag alone does not make the sizes unknown. If the header gives a packed size of 500,
    // the data ends there and the descriptor is only stepped over; with packed size and CRC-32
    // both zero, the end must be found by decoding.
    const bool described = (flags & kZipDescriptorFlag) != 0;
    // Stored data whose size follows it cannot be told from what comes next.
    const bool unsized = described && packed == 0 && le32(local, 14) == 0;
    if (unsized && le16(local, 8) != kDeflated) break;
    const std::size_t name_length = le16(local, 26);
    const std::size_t extra_length = le16(local, 28);
    const std::uint64_t data_at = at + kLocalHeaderBytes + name_length + extra_length;
    // data_at is compared first so that the second subtraction cannot wrap. A member at 0 with a
    // 5-byte name and no extra field has its data at 35.
    if (name_length == 0 || data_at > size || size - data_at < packed) break;
    fields.resize(name_length + extra_length);
    // The file still stands right after the 30-byte header, where the name and extra field begin,
    // so no seek is needed.
    QV_TRY(read_exact(file, fields));
    MemberSums sums{le32(local, 14), packed, unpacked};
    std::uint64_t next = data_at + packed;
    if (unsized) {
      const std::optional<std::uint64_t> length = QV_TRY(deflate_length(file, data_at, size, scan_budget));
      if (!length || *length >= kZip64Marker32) break;
      next = data_at + *length;
    }
    if (described) {
      const auto descriptor = QV_TRY(read_descriptor(file, next, size));
      if (!descriptor) break;
      if (unsized) {
        sums = descriptor->first;
        // The descriptor must agree with the decoded length: after a stream of 1200 bytes it has
        // to say 1200, or the bytes there are not taken as this member's descriptor.
        if (sums.packed != next - data_at) break;
      }
      next = descriptor->second;
    }
    const std::string_view name = std::string_view(fields).substr(0, name_length);
    const std::string extra = extra_without_zip64(std::string_view(fields).substr(name_length));
    // The end record's size is counted with every member, so the finished directory stays within
    // the limit once it is added.
    if (rebuilt.directory.size() + kZipCentralHeaderBytes + name.size() + extra.size() +
            kZipEndRecordBytes > limits.max_directory_bytes) {
      break;
    }
    // Members stay where they are in the file, so `at` is the offset recorded. The name is a view
    // into `fields`, which the next pass overwrites; it is copied here.
    append_central_header(rebuilt.directory, local, sums, name, extra, at);
    ++rebuilt.entries;
    rebuilt.members_end = next;
    at = next;
  }
  // The directory will start at members_end, and the end record has 32 bits for that offset.
  if (rebuilt.entries == 0 || rebuilt.members_end >= kZip64Marker32) return std::nullopt;
  // Taken before the end record is appended, because the size field counts the central headers
  // alone.
  const auto directory_size = static_cast<std::uint32_t>(rebuilt.directory.size());
  put32(rebuilt.directory, le32(kZipEndSignature, 0));
  put16(rebuilt.directory, 0);
  put16(rebuilt.directory, 0);
  // The count goes in twice, for this disk and for the whole archive, which are the same here.
  put16(rebuilt.directory, static_cast<std::uint16_t>(rebuilt.entries));
  put16(rebuilt.directory, static_cast<std::uint16_t>(rebuilt.entries));
  put32(rebuilt.directory, directory_size);
  put32(rebuilt.directory, static_cast<std::uint32_t>(rebuilt.members_end));
  put16(rebuilt.directory, 0);
  return rebuilt;
}

// An offset past the end is cut back to the end. The file beneath is moved only for the members'
// part, as the directory is read from memory. read() goes on from where that file stands, so seek
// before the first read and after any other use of the file.
IoExpected<std::uint64_t> RebuiltZipFile::seek_to(std::uint64_t offset) {
  position_ = std::min<std::uint64_t>(offset, rebuilt_.members_end + rebuilt_.directory.size());
  if (position_ < rebuilt_.members_end) QV_TRY(file_.seek_to(position_));
  return position_;
}

IoExpected<std::uint64_t> RebuiltZipFile::seek_end() {
  return seek_to(rebuilt_.members_end + rebuilt_.directory.size());
}

// A read never crosses from the members into the directory. With members_end 1000 and position
// 990, a 64-byte buffer gets 10 bytes, and the next read starts at the directory's first byte.
IoExpected<std::size_t> RebuiltZipFile::read(std::span<char> buffer) {
  std::size_t got = 0;
  if (position_ < rebuilt_.members_end) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), rebuilt_.members_end - position_));
    got = QV_TRY(file_.read(buffer.first(want)));
  } else {
    // substr throws on a start past the end, hence the bound; at the very end `rest` is empty and
    // the read returns 0.
    const std::string_view rest = std::string_view(rebuilt_.directory).substr(
        static_cast<std::size_t>(std::min<std::uint64_t>(position_ - rebuilt_.members_end,
                                                         rebuilt_.directory.size())));
    got = rest.copy(buffer.data(), buffer.size());
  }
  position_ += got;
  return got;
}

}  // namespace quorvanta::core
