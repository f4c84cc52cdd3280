/*
 * Recognises archives by their structure where a leading signature is not enough, and finds a ZIP
 * that lies inside a larger file. The prefix checks work on bytes already in memory. The ZIP
 * search goes through a DetectionFile: find_end reads the tail for an end record, zip_start_before
 * turns its fields into a start offset and confirms it by reading signatures, and the two public
 * functions choose which layouts to accept. These steps share and move the file's position, so
 * each seeks before it reads. ShiftedDetectionFile then lets other code read the span found as if
 * it were a whole file.
 */
#include "core/detect/archive_sniffer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/detect/little_endian.h"
#include "core/detect/zip_records.h"
#include "core/error/result.h"
#include "core/format/format_table.h"

namespace quorvanta::core {

namespace {

constexpr std::size_t kTarBlock = 512;
constexpr std::uint32_t kZstdFrame = 0xFD2FB528;
constexpr std::uint32_t kSkippableFirst = 0x184D2A50;
// Clears the low four bits, so the sixteen magics 0x184D2A50 to 0x184D2A5F all count as skippable.
constexpr std::uint32_t kSkippableMask = 0xFFFFFFF0;

// Skippable frames up to a Zstandard frame inside the prefix.
bool is_zstd_after_skippable_frames(std::string_view prefix) {
  std::size_t at = 0;
  bool skipped = false;
  // Each round needs eight bytes: the magic and the length that follows it. A skippable frame of
  // length 4 at offset 0 puts the next magic at 0 + 8 + 4 = 12.
  while (at + 8 <= prefix.size()) {
    const std::uint32_t magic = le32(prefix, at);
    // A Zstandard frame at offset 0 answers false here, since nothing was skipped before it.
    if (magic == kZstdFrame) return skipped;
    if ((magic & kSkippableMask) != kSkippableFirst) return false;
    const std::uint64_t size = le32(prefix, at + 4);
    // The loop condition keeps this subtraction from wrapping. A frame that runs past the prefix
    // gives no answer, because what follows it cannot be seen.
    if (size > prefix.size() - at - 8) return false;
    at += 8 + static_cast<std::size_t>(size);
    skipped = true;
  }
  // With four to seven bytes left the loop has ended, yet a complete Zstandard magic may still fit
  // there.
  return skipped && at + 4 <= prefix.size() && le32(prefix, at) == kZstdFrame;
}

// An octal field: optional leading spaces, octal digits, then NUL or spaces.
std::optional<std::uint64_t> octal(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    // "0000644" followed by NUL gives 6 * 64 + 4 * 8 + 4 = 420. The longest field passed in has 12
    // digits, or 36 bits, so the value cannot overflow.
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  // A field of nothing but spaces or NULs is no number, not zero.
  if (digits == 0) return std::nullopt;
  for (; i < field.size(); ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  return value;
}

// A pre-POSIX header: a name, octal mode, size and time fields, a type the
// V7 format knows, and the checksum of the block.
bool is_v7_tar_header(std::string_view prefix) {
  if (prefix.size() < kTarBlock) return false;
  const std::string_view block = prefix.substr(0, kTarBlock);
  // An empty name is refused, which also turns away a block of zeros such as the ones that end a
  // TAR.
  if (block[0] == '\0') return false;
  const char type = block[156];
  if (type != '\0' && (type < '0' || type > '7')) return false;
  if (!octal(block.substr(100, 8)) || !octal(block.substr(124, 12)) || !octal(block.substr(136, 12))) {
    return false;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    // The checksum is taken as if its own eight bytes were spaces, so they add 8 * 32 = 256
    // whatever they hold. Bytes are summed unsigned, or names with bytes above 0x7F would give
    // another total.
    sum += (i >= 148 && i < 156) ? 0x20U : static_cast<unsigned char>(block[i]);
  }
  const std::optional<std::uint64_t> stored = octal(block.substr(148, 8));
  return stored && *stored == sum;
}

// A ZIP comment has a 16-bit length, so the end record starts at most this far before the end of
// the archive.
constexpr std::size_t kEndSearchBytes = 65535 + kZipEndRecordBytes;
// In a 32-bit field this value means that the real one is in a ZIP64 record; zip_start_before
// gives no answer for such archives.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

// Fewer bytes than asked for, as near the end of the file, is a plain false; only a failed seek or
// read is an error.
IoExpected<bool> holds_at(DetectionFile& file, std::uint64_t offset, std::string_view bytes) {
  QV_TRY(file.seek_to(offset));
  std::string found(bytes.size(), '\0');
  if (QV_TRY(read_up_to(file, found)) != bytes.size()) return false;
  return found == bytes;
}

}  // namespace

// Offsets past the span are cut to its length. With start 100 and end 600, a seek to 800 becomes
// 500, moves the file to 600 and returns 500. The end must not lie before the start, or the length
// would wrap.
IoExpected<std::uint64_t> ShiftedDetectionFile::seek_to(std::uint64_t offset) {
  if (end_ && offset > *end_ - start_) offset = *end_ - start_;
  position_ = QV_TRY(file_.seek_to(start_ + offset));
  return position_ - start_;
}

// With an end set, this is a seek to the span's length, which keeps position_ right. Without one
// position_ stays as it was, because read does not use it then.
IoExpected<std::uint64_t> ShiftedDetectionFile::seek_end() {
  if (end_) return seek_to(*end_ - start_);
  const std::uint64_t end = QV_TRY(file_.seek_end());
  return end < start_ ? 0 : end - start_;
}

// With an end set, the buffer is cut to the bytes left in the span, so nothing beyond it is
// returned. Seek before the first read: position_ begins at 0 in the file, not at the span's
// start.
IoExpected<std::size_t> ShiftedDetectionFile::read(std::span<char> buffer) {
  if (!end_) return file_.read(buffer);
  const std::uint64_t left = *end_ > position_ ? *end_ - position_ : 0;
  const std::size_t got = QV_TRY(file_.read(buffer.first(static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer.size(), left)))));
  position_ += got;
  return got;
}

namespace {

// The start of the ZIP whose end record lies at `end_record` of `file`, as
// zip_start_after_prefix answers it.
IoExpected<std::optional<std::uint64_t>> zip_start_before(DetectionFile& file, const ZipEndRecord& end,
                                                          std::uint64_t end_record) {
  // The order of the last two tests matters: the size is checked first so that the subtraction in
  // the offset test, and the two below, cannot wrap.
  if (end.entries_total == 0 || end.directory_size == kZip64Marker || end.directory_offset == kZip64Marker ||
      end.directory_size > end_record || end.directory_offset > end_record - end.directory_size) {
    return std::nullopt;
  }
  // The directory is taken to end where the end record begins. With the record at 10000, a size of
  // 300 and an offset of 8700, the directory is at 9700 and the ZIP starts at 1000.
  const std::uint64_t directory = end_record - end.directory_size;
  const std::uint64_t start = directory - end.directory_offset;
  if (!QV_TRY(holds_at(file, directory, "PK\x01\x02"))) return std::nullopt;
  // Offsets counted from the file's start (zip -A): the first member's own
  // offset, from the directory, holds its header.
  if (start == 0) {
    std::string header(kZipCentralHeaderBytes, '\0');
    QV_TRY(file.seek_to(directory));
    if (QV_TRY(read_up_to(file, header)) != header.size()) return std::nullopt;
    const std::uint32_t first = parse_zip_central_header(header).local_header_offset;
    if (!QV_TRY(holds_at(file, first, "PK\x03\x04"))) return std::nullopt;
    return 0;
  }
  // With a shifted start, the first member's header must be the very first thing in the ZIP.
  if (!QV_TRY(holds_at(file, start, "PK\x03\x04"))) return std::nullopt;
  return start;
}

struct FoundEnd {
  std::uint64_t record = 0;  // where the end record starts in the file
  std::uint64_t end = 0;     // where its comment ends
  ZipEndRecord fields;
};

// Reads the tail of the file, or all of a shorter file, and searches it in memory. `padded` picks
// the search that allows for bytes after the archive.
IoExpected<std::optional<FoundEnd>> find_end(DetectionFile& file, bool padded) {
  const std::uint64_t size = QV_TRY(file.seek_end());
  if (size < kZipEndRecordBytes) return std::nullopt;
  const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, kEndSearchBytes);
  std::string tail(static_cast<std::size_t>(size - tail_start), '\0');
  QV_TRY(file.seek_to(tail_start));
  if (QV_TRY(read_up_to(file, tail)) != tail.size()) return std::nullopt;
  const std::optional<std::size_t> at = padded ? find_padded_zip_end_record(tail) : find_zip_end_record(tail);
  // The fixed part of the record must lie wholly in the tail before it is parsed.
  if (!at || *at + kZipEndRecordBytes > tail.size()) return std::nullopt;
  const ZipEndRecord fields = parse_zip_end_record(std::string_view(tail).substr(*at));
  return FoundEnd{tail_start + *at, tail_start + *at + kZipEndRecordBytes + fields.comment_length, fields};
}

}  // namespace

IoExpected<std::optional<std::uint64_t>> zip_start_after_prefix(DetectionFile& file) {
  const std::optional<FoundEnd> found = QV_TRY(find_end(file, false));
  if (!found) return std::nullopt;
  const std::optional<std::uint64_t> start = QV_TRY(zip_start_before(file, found->fields, found->record));
  // Offsets from the file's start need a member after other data.
  if (start && *start == 0) {
    std::string header(kZipCentralHeaderBytes, '\0');
    QV_TRY(file.seek_to(found->record - found->fields.directory_size));
    if (QV_TRY(read_up_to(file, header)) != header.size()) return std::nullopt;
    // A first member at offset 0 means a plain ZIP with nothing in front, which is not what the
    // caller asks for.
    if (parse_zip_central_header(header).local_header_offset == 0) return std::nullopt;
  }
  return start;
}

IoExpected<std::optional<ZipSpan>> find_embedded_zip(DetectionFile& file) {
  if (const std::optional<std::uint64_t> start = QV_TRY(zip_start_after_prefix(file))) {
    return ZipSpan{*start, QV_TRY(file.seek_end())};
  }
  // An end record found without allowing for padding settles the matter: the stub search above has
  // already turned this file down, so the padded search is not tried.
  if (QV_TRY(find_end(file, false))) return std::nullopt;
  const std::optional<FoundEnd> found = QV_TRY(find_end(file, true));
  if (!found) return std::nullopt;
  // The directory and the first member are where the end record says,
  // counted from the file's start or from the ZIP's own start.
  const std::optional<std::uint64_t> start = QV_TRY(zip_start_before(file, found->fields, found->record));
  if (!start) return std::nullopt;
  return ZipSpan{*start, found->end};
}

std::optional<SniffAnswer> sniff_archive_without_magic(std::string_view prefix) {
  if (is_zstd_after_skippable_frames(prefix)) {
    // Dereferenced unchecked, so "zst" and "tar" must remain known to canonical_format_id.
    return SniffAnswer{*canonical_format_id("zst"), SniffClass::Signature};
  }
  if (is_v7_tar_header(prefix)) return SniffAnswer{*canonical_format_id("tar"), SniffClass::Container};
  return std::nullopt;
}

}  // namespace quorvanta::core
