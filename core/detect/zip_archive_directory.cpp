/*
 * Walks the central directory of a ZIP archive from the back of the file and reports each member
 * to a visitor. The end record, or its ZIP64 counterpart, gives the bounds; these are checked
 * against the limits and the layout before any entry is read. Entries are then read in order, with
 * their ZIP64 values resolved, and must fill the directory exactly. A last pass looks for footer
 * signatures inside the directory. Since that pass follows the visits, what a visitor gathered
 * counts only once the whole walk has succeeded.
 */
#include "core/detect/zip_archive_directory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/detect/little_endian.h"
#include "core/detect/zip_records.h"

namespace quorvanta::core {

namespace {

// The 22-byte end record plus the longest comment a 16-bit length allows: 22 + 65535 = 65557.
constexpr std::uint64_t kTailBytes = 65557;
constexpr std::size_t kZip64RecordBytes = 56;
// The size stored in a ZIP64 end record leaves out its first 12 bytes, so the smallest valid value
// is 56 - 12 = 44.
constexpr std::uint64_t kZip64FixedRest = 44;
// A 32-bit or 16-bit field filled with ones says that the real value is in the ZIP64 data.
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;
constexpr std::uint16_t kEncryptedFlags = 0x0041;  // encrypted, strong encryption
// What one entry costs in the index besides its name, counted as every
// archive pass counts a member, so that ZIP and TAR share one entry limit.
constexpr std::uint64_t kIndexBytesPerEntry = 1024;
constexpr std::size_t kReadAhead = 65536;

constexpr std::string_view kMissingEnd = "missing or truncated ZIP end record";
constexpr std::string_view kCommentFooter = "ambiguous embedded ZIP footer in comment";
constexpr std::string_view kSplit = "Split (multipart) ZIP archives aren't supported.";
constexpr std::string_view kMissingLocator = "missing ZIP64 end locator";
constexpr std::string_view kZip64Bounds = "invalid ZIP64 end record bounds";
constexpr std::string_view kZip64Record = "invalid ZIP64 end record";
constexpr std::string_view kZip64Inconsistent = "inconsistent ZIP64 end record";
constexpr std::string_view kIndexLimit = "ZIP index entry or memory limit exceeded";
constexpr std::string_view kDirectoryBounds = "inconsistent ZIP central directory bounds";
constexpr std::string_view kCentralHeader = "invalid ZIP central header";
constexpr std::string_view kNameTooLong = "ZIP name too long";
constexpr std::string_view kEncrypted = "Encrypted ZIP archives aren't supported yet.";
constexpr std::string_view kLocalBounds = "ZIP local header exceeds payload bounds";
constexpr std::string_view kEntryBeyond = "ZIP central entry exceeds directory";
constexpr std::string_view kSizeMismatch = "ZIP directory size mismatch";
constexpr std::string_view kMetadataFooter = "ambiguous embedded ZIP footer in central metadata";

// Overflow sticks at the maximum, so a huge declared size fails the limit check instead of
// wrapping to a small number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Binds the operation and path that each error carries. Both are borrowed, so the caller's text
// and path must outlive the object.
class Failures {
 public:
  Failures(std::string_view operation, const std::filesystem::path& path)
      : operation_(operation), path_(path) {}

  std::unexpected<Error> operator()(ErrorKind kind, std::string_view text) const {
    return std::unexpected(error_with_detail(kind, operation_, path_, text));
  }
  std::unexpected<Error> decode(std::string_view text) const {
    return (*this)(ErrorKind::DecodeFailed, text);
  }
  std::unexpected<Error> unsupported(std::string_view text) const {
    return (*this)(ErrorKind::UnsupportedInput, text);
  }
  std::unexpected<Error> limits(std::string_view text) const {
    return (*this)(ErrorKind::LimitsExceeded, text);
  }
  // A failed read is a decoding failure with the read's own text.
  std::unexpected<Error> io(const IoError& error) const {
    // An Error carried within the IoError is passed on as it is, keeping its own kind.
    if (auto inside = error_in_io_error(error)) return std::unexpected(std::move(*inside));
    return decode(error.message());
  }

 private:
  std::string_view operation_;
  const std::filesystem::path& path_;
};

// Exactly `bytes.size()` bytes at `offset`.
IoExpected<void> read_at(DetectionFile& file, std::uint64_t offset, std::span<char> bytes) {
  if (auto at = file.seek_to(offset); !at) return std::unexpected(std::move(at).error());
  return read_exact(file, bytes);
}

// Forward reads through the central directory with a read-ahead buffer, so
// that a header of 46 bytes does not cost a system call.
class DirectoryReader {
 public:
  DirectoryReader(DetectionFile& file, std::uint64_t start, std::uint64_t file_end)
      : file_(file), position_(start), file_end_(file_end) {}

  // The next `n` bytes; valid until the next call.
  IoExpected<std::string_view> take(std::size_t n) {
    // The first test catches a move back before the buffer, the second a jump beyond its end. They
    // must come before the third, whose subtractions would otherwise wrap.
    if (position_ < buffer_start_ || position_ - buffer_start_ > buffer_.size() ||
        buffer_.size() - (position_ - buffer_start_) < n) {
      const std::uint64_t left = file_end_ > position_ ? file_end_ - position_ : 0;
      // Reads ahead no further than the file end, but always asks for at least n bytes. With 100
      // bytes left, a request for 46 loads all 100; a request for 200 asks for 200, and the short
      // read is reported as an early end.
      buffer_.resize(std::max<std::uint64_t>(n, std::min<std::uint64_t>(kReadAhead, left)));
      buffer_start_ = position_;
      // Every refill seeks first, so it does not matter if the file's position was moved between
      // two calls.
      if (auto at = file_.seek_to(position_); !at) return std::unexpected(std::move(at).error());
      auto got = read_up_to(file_, buffer_);
      if (!got) return std::unexpected(std::move(got).error());
      buffer_.resize(*got);
      if (*got < n) {
        return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
      }
    }
    const auto offset = static_cast<std::size_t>(position_ - buffer_start_);
    position_ += n;
    return std::string_view(buffer_).substr(offset, n);
  }

  // Only notes the position; a target still inside the buffer costs no read.
  void move_to(std::uint64_t position) { position_ = position; }

 private:
  DetectionFile& file_;
  std::string buffer_;
  std::uint64_t buffer_start_ = 0;
  std::uint64_t position_;
  std::uint64_t file_end_;
};

struct DirectoryBounds {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the (ZIP64) end record starts
  std::uint64_t extensible = 0;
};

// One walk over one archive. It holds references to the caller's file, path, limits and visitor,
// so it must not outlive the call that creates it.
class ArchiveWalk {
 public:
  ArchiveWalk(DetectionFile& file, std::uint64_t size, const std::filesystem::path& path,
              const ZipArchiveLimits& limits, ZipArchiveVisitor& visitor)
      : file_(file),
        size_(size),
        path_(path),
        limits_(limits),
        visitor_(visitor),
        fail_(limits.operation, path) {}

  Result<ZipArchiveDirectory> run();

 private:
  Result<DirectoryBounds> read_end_records();
  Result<void> read_zip64_end(const ZipEndRecord& end, std::uint64_t locator_at,
                              std::string_view locator, DirectoryBounds& bounds);
  Result<void> walk_entries(const DirectoryBounds& bounds);
  Result<void> scan_for_footers(const DirectoryBounds& bounds);

  DetectionFile& file_;
  std::uint64_t size_;
  const std::filesystem::path& path_;
  const ZipArchiveLimits& limits_;
  ZipArchiveVisitor& visitor_;
  Failures fail_;
};

Result<ZipArchiveDirectory> ArchiveWalk::run() {
  const DirectoryBounds bounds = QV_TRY(read_end_records());
  // The declared count is tested before any entry is read, so an excessive one costs no work.
  if (bounds.entries > limits_.max_entries) return fail_.limits(kIndexLimit);
  // Estimates the index at 1024 bytes per entry plus eight times the directory size, and allows it
  // half the memory budget. For 10000 entries in a 1 MiB directory that is 10240000 + 8388608 =
  // 18628608 bytes, so the budget must be at least 37257216.
  const std::uint64_t index_memory =
      sat_add(sat_add(bounds.extensible, sat_mul(kIndexBytesPerEntry, bounds.entries)),
              sat_mul(8, bounds.size));
  if (index_memory > limits_.memory_budget_bytes / 2) return fail_.limits(kIndexLimit);
  std::uint64_t directory_end = 0;
  // The directory must end exactly where the end record starts. A gap between them, or data put
  // before the archive without adjusting the offsets, is refused here.
  if (__builtin_add_overflow(bounds.offset, bounds.size, &directory_end) ||
      directory_end != bounds.end) {
    return fail_.decode(kDirectoryBounds);
  }
  QV_TRY(walk_entries(bounds));
  QV_TRY(scan_for_footers(bounds));
  return ZipArchiveDirectory{bounds.entries, bounds.offset, size_};
}

Result<DirectoryBounds> ArchiveWalk::read_end_records() {
  // Taking the smaller value keeps the start offset below from wrapping on a short file. An empty
  // file reads nothing and then fails as a missing end record.
  const std::uint64_t tail_size = std::min(size_, kTailBytes);
  std::string tail(tail_size, '\0');
  if (auto read = read_at(file_, size_ - tail_size, tail); !read) return fail_.io(read.error());
  if (size_ < kZipEndRecordBytes) return fail_.decode(kMissingEnd);
  const std::optional<std::size_t> record = find_zip_end_record(tail);
  if (!record) return fail_.decode(kMissingEnd);
  const ZipEndRecord end = parse_zip_end_record(std::string_view(tail).substr(*record));
  const std::string_view comment = std::string_view(tail).substr(*record + kZipEndRecordBytes);
  // A footer signature inside the comment leaves more than one candidate for the end record, so
  // the archive is refused rather than read one way.
  if (find_zip_footer_signature(comment)) return fail_.unsupported(kCommentFooter);
  if (end.disk != 0 || end.directory_disk != 0 || end.entries_here != end.entries_total) {
    return fail_.unsupported(kSplit);
  }
  // One marked field is enough to require ZIP64. An archive that declares 65535 entries therefore
  // needs a locator too.
  const bool needs_zip64 = end.entries_total == kMarker16 || end.directory_size == kMarker32 ||
                           end.directory_offset == kMarker32;
  // Counts back from the file end, past the comment. In a 1000-byte file without a comment the
  // record starts at 1000 - 22 = 978, and a ZIP64 locator would start at 958.
  const std::uint64_t end_at = size_ - kZipEndRecordBytes - end.comment_length;
  DirectoryBounds bounds{end.entries_total, end.directory_size, end.directory_offset, end_at, 0};
  if (end_at >= kZip64LocatorBytes) {
    std::array<char, kZip64LocatorBytes> locator{};
    const std::uint64_t locator_at = end_at - kZip64LocatorBytes;
    if (auto read = read_at(file_, locator_at, locator); !read) return fail_.io(read.error());
    const std::string_view bytes(locator.data(), locator.size());
    // A locator is followed even when no field is marked, so the two records are still compared.
    // Without one, the plain values stand unless a marker asked for ZIP64.
    if (bytes.starts_with(kZip64LocatorSignature)) {
      QV_TRY(read_zip64_end(end, locator_at, bytes, bounds));
      return bounds;
    }
  }
  if (needs_zip64) return fail_.decode(kMissingLocator);
  return bounds;
}

Result<void> ArchiveWalk::read_zip64_end(const ZipEndRecord& end, std::uint64_t locator_at,
                                         std::string_view locator, DirectoryBounds& bounds) {
  // The locator must place the ZIP64 record on disk 0 of a total of 1.
  if (le32(locator, 4) != 0 || le32(locator, 16) != 1) return fail_.unsupported(kSplit);
  const std::uint64_t record_at = le64(locator, 8);
  // The fixed part of the record must fit before the locator. The first comparison keeps the sum
  // in the second from wrapping.
  if (record_at > UINT64_MAX - kZip64RecordBytes || record_at + kZip64RecordBytes > locator_at) {
    return fail_.decode(kZip64Bounds);
  }
  std::array<char, kZip64RecordBytes> raw{};
  if (auto read = read_at(file_, record_at, raw); !read) return fail_.io(read.error());
  const std::string_view record(raw.data(), raw.size());
  const std::uint64_t rest = le64(record, 4);
  std::uint64_t record_end = 0;
  // The record must reach exactly to the locator. At offset 1000 with a stored size of 44 it ends
  // at 1000 + 12 + 44 = 1056, which has to be the locator's offset.
  if (rest < kZip64FixedRest || !record.starts_with(kZip64EndSignature) ||
      __builtin_add_overflow(record_at, 12, &record_end) ||
      __builtin_add_overflow(record_end, rest, &record_end) || record_end != locator_at) {
    return fail_.decode(kZip64Record);
  }
  const std::uint64_t entries_here = le64(record, 24);
  const std::uint64_t entries = le64(record, 32);
  if (le32(record, 16) != 0 || le32(record, 20) != 0 || entries_here != entries) {
    return fail_.unsupported(kSplit);
  }
  const std::uint64_t directory_size = le64(record, 40);
  const std::uint64_t directory_offset = le64(record, 48);
  // Each plain field must either hold its marker or repeat the ZIP64 value, so both records
  // describe the same directory.
  if ((end.entries_total != kMarker16 && end.entries_total != entries) ||
      (end.directory_size != kMarker32 && end.directory_size != directory_size) ||
      (end.directory_offset != kMarker32 && end.directory_offset != directory_offset)) {
    return fail_.decode(kZip64Inconsistent);
  }
  // The end moves to the start of the ZIP64 record, because the directory now has to stop there.
  // Bytes beyond the fixed 56 are kept as the extensible size and count towards the index memory.
  bounds = DirectoryBounds{entries, directory_size, directory_offset, record_at,
                           rest - kZip64FixedRest};
  return {};
}

Result<void> ArchiveWalk::walk_entries(const DirectoryBounds& bounds) {
  DirectoryReader reader(file_, bounds.offset, size_);
  std::uint64_t position = bounds.offset;
  for (std::uint64_t i = 0; i < bounds.entries; ++i) {
    QV_TRY(visitor_.before_entry());
    // Skips the previous entry's comment, which is counted in the position but never read.
    reader.move_to(position);
    auto raw_header = reader.take(kZipCentralHeaderBytes);
    if (!raw_header) return fail_.io(raw_header.error());
    if (!raw_header->starts_with(kZipCentralSignature)) return fail_.decode(kCentralHeader);
    // Copied because the next take may refill the buffer that the raw header points into, and the
    // header is needed again for the ZIP64 values.
    const std::string header(*raw_header);
    const ZipCentralHeader fields = parse_zip_central_header(header);
    if (fields.name_length > limits_.max_name_bytes) return fail_.limits(kNameTooLong);
    if ((fields.flags & kEncryptedFlags) != 0) return fail_.unsupported(kEncrypted);
    // Name and extra field are taken in one call so that both views stay valid together; a second
    // take could invalidate the name.
    auto name_and_extra = reader.take(std::size_t{fields.name_length} + fields.extra_length);
    if (!name_and_extra) return fail_.io(name_and_extra.error());
    const std::string_view name = name_and_extra->substr(0, fields.name_length);
    const ZipMemberFields member = QV_TRY(resolve_zip64_fields(
        header, name_and_extra->substr(fields.name_length), path_, limits_.operation));
    // Compared after ZIP64 resolution, so the real offset is tested and not a marker. A local
    // header has to start before the central directory.
    if (member.local_header_offset >= bounds.offset) return fail_.decode(kLocalBounds);
    // A trailing slash or backslash marks a directory, and so do Unix mode bits in the upper half
    // of the attributes: mode 0x41ED masked with 0xF000 gives 0x4000.
    const bool is_directory = (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
                              ((fields.external_attributes >> 16) & 0xF000) == 0x4000;
    // The name and extra bytes are views into the reader's buffer, valid until the next take. An
    // error from the visitor ends the walk.
    QV_TRY(visitor_.on_entry(ZipArchiveEntry{name, is_directory, member.unpacked_size,
                                             member.packed_size, member.local_header_offset,
                                             fields.method, fields.flags, fields.crc32,
                                             fields.version_made_by, fields.external_attributes,
                                             fields.dos_time, fields.dos_date,
                                             name_and_extra->substr(fields.name_length)}));
    position += kZipCentralHeaderBytes + std::uint64_t{fields.name_length} + fields.extra_length +
                fields.comment_length;
    if (position > bounds.end) return fail_.decode(kEntryBeyond);
  }
  // Falling short of the end means the directory holds more bytes than its declared entries
  // account for.
  if (position != bounds.end) return fail_.decode(kSizeMismatch);
  return {};
}

Result<void> ArchiveWalk::scan_for_footers(const DirectoryBounds& bounds) {
  // The walk left the file at an arbitrary position. From here the reads simply follow one
  // another.
  if (auto at = file_.seek_to(bounds.offset); !at) return fail_.io(at.error());
  // Each piece keeps the last 3 bytes of the one before, so a signature that
  // straddles two reads is still seen.
  std::string window;
  std::string piece(kReadAhead, '\0');
  std::uint64_t left = bounds.size;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadAhead));
    if (auto read = read_exact(file_, std::span<char>(piece.data(), want)); !read) {
      return fail_.io(read.error());
    }
    left -= want;
    window.append(piece, 0, want);
    if (find_zip_footer_signature(window)) return fail_.unsupported(kMetadataFooter);
    // A signature has 4 bytes, so 3 kept bytes can complete one but never hold a whole one. If 2
    // of its bytes end one piece and 2 begin the next, the joined window shows all 4.
    window.erase(0, window.size() > 3 ? window.size() - 3 : 0);
  }
  return {};
}

}  // namespace

ZipArchiveLimits zip_unbounded_limits(std::string_view operation) {
  // The memory check still applies, against half of UINT64_MAX, so an estimate that saturated is
  // refused even here.
  return ZipArchiveLimits{operation, UINT64_MAX, UINT64_MAX, SIZE_MAX};
}

Result<ZipArchiveDirectory> walk_zip_archive_directory(DetectionFile& file,
                                                       std::uint64_t archive_size,
                                                       const std::filesystem::path& path,
                                                       const ZipArchiveLimits& limits,
                                                       ZipArchiveVisitor& visitor) {
  return ArchiveWalk(file, archive_size, path, limits, visitor).run();
}

// Expects the complete fixed header and exactly that entry's extra field. Values without a marker
// are returned as the header holds them.
Result<ZipMemberFields> resolve_zip64_fields(std::string_view header, std::string_view extra,
                                             const std::filesystem::path& path,
                                             std::string_view operation) {
  const Failures fail(operation, path);
  const ZipCentralHeader fields = parse_zip_central_header(header);
  std::optional<std::string_view> zip64;
  bool duplicate = false;
  const ZipExtraWalk walked = walk_zip_extra_field(extra, [&](std::uint16_t id, std::string_view data) {
    if (id != kZip64ExtraId) return true;
    // Set before zip64 is overwritten, so it tells whether an earlier ZIP64 field was already
    // seen.
    duplicate = zip64.has_value();
    zip64 = data;
    return !duplicate;
  });
  if (walked == ZipExtraWalk::Truncated) return fail.decode("truncated ZIP extra field");
  if (duplicate) return fail.decode("duplicate ZIP64 extra field");

  ZipMemberFields member{fields.unpacked_size, fields.packed_size, fields.local_header_offset};
  std::uint32_t disk_start = fields.disk_start;
  const bool unpacked_marked = fields.unpacked_size == kMarker32;
  const bool packed_marked = fields.packed_size == kMarker32;
  const bool offset_marked = fields.local_header_offset == kMarker32;
  const bool disk_marked = fields.disk_start == kMarker16;
  // The ZIP64 field holds values only for the marked fields, in fixed order: unpacked size, packed
  // size, offset, disk. If only the packed size and the offset are marked, bytes 0 to 7 are the
  // packed size and bytes 8 to 15 the offset.
  if (unpacked_marked || packed_marked || offset_marked || disk_marked) {
    if (!zip64) return fail.decode("missing ZIP64 member fields");
    std::string_view values = *zip64;
    const auto take64 = [&](bool marked, std::uint64_t& field) {
      // An unmarked field consumes nothing, so the next marked one reads from the right place.
      if (!marked) return true;
      if (values.size() < 8) return false;
      field = le64(values, 0);
      values.remove_prefix(8);
      return true;
    };
    if (!take64(unpacked_marked, member.unpacked_size) ||
        !take64(packed_marked, member.packed_size) ||
        !take64(offset_marked, member.local_header_offset)) {
      return fail.decode("truncated ZIP64 member field");
    }
    if (disk_marked) {
      if (values.size() < 4) return fail.decode("truncated ZIP64 disk field");
      disk_start = le32(values, 0);
    }
  }
  // Tests the header's own disk number or the one that replaced it; only members that start on
  // disk 0 are accepted.
  if (disk_start != 0) return fail.unsupported(kSplit);
  return member;
}

}  // namespace quorvanta::core
