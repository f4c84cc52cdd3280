/*
 * Finds the end record in the file's tail, checks it, loads the central directory with a single
 * read and walks it header by header into a ZipDirectory. The walk mode decides which rules apply
 * and which operation names the errors carry. Small parts are decoded in a second step, which
 * takes the finished directory and one of its headers and holds the part's local header, length
 * and checksum against them.
 */
#include "core/detect/zip_directory.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/detect/little_endian.h"
#include "core/detect/zip_records.h"
#include "core/format/format_detection.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kLocalSignature = "PK\x03\x04";
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kEncryptedFlags = 0x0001 | 0x0040;

// The operation names of one walk.
struct WalkOps {
  std::string_view seek_end, seek_tail, read_tail, seek_directory, read_directory;
};

constexpr WalkOps kStrictOps{"seek ZIP end", "seek ZIP tail", "read ZIP tail",
                             "seek ZIP directory", "read ZIP directory"};
constexpr WalkOps kPagesOps{"inspect Pages ZIP", "inspect Pages ZIP", "inspect Pages ZIP",
                            "inspect Pages ZIP", "inspect Pages ZIP"};

class Walker {
 public:
  Walker(DetectionFile& file, const std::filesystem::path& path, ZipWalk walk)
      : file_(file), path_(path), walk_(walk), ops_(walk == ZipWalk::Pages ? kPagesOps : kStrictOps) {}

  std::expected<ZipDirectory, ZipFailure> run();

 private:
  std::unexpected<ZipFailure> io(std::string_view operation, IoError error) const {
    return std::unexpected(ZipFailure{error_from_io(operation, path_, std::move(error), false), true});
  }
  std::unexpected<ZipFailure> unknown() const {
    return std::unexpected(ZipFailure{unknown_format_error(path_), false});
  }
  std::unexpected<ZipFailure> bounds() const {
    return std::unexpected(ZipFailure{zip_bounds_error(path_), false});
  }
  std::expected<void, ZipFailure> walk_entries(ZipDirectory& directory, std::uint64_t count) const;
  std::expected<void, ZipFailure> walk_extra_field(std::string_view extra) const;

  DetectionFile& file_;
  const std::filesystem::path& path_;
  ZipWalk walk_;
  WalkOps ops_;
};

std::expected<ZipDirectory, ZipFailure> Walker::run() {
  auto size = file_.seek_end();
  if (!size) return io(ops_.seek_end, std::move(size).error());
  // 65557 is the 22-byte end record plus the longest possible comment of 65535 bytes. A shorter
  // file is read whole, with tail_start 0.
  const std::uint64_t tail_size = std::min(*size, kZipTailBytes);
  const std::uint64_t tail_start = *size - tail_size;
  if (auto at = file_.seek_to(tail_start); !at) return io(ops_.seek_tail, std::move(at).error());
  std::string tail(tail_size, '\0');
  if (auto read = read_exact(file_, tail); !read) return io(ops_.read_tail, std::move(read).error());

  const std::optional<std::size_t> record = find_zip_end_record(tail);
  if (!record) return unknown();
  const ZipEndRecord end = parse_zip_end_record(std::string_view(tail).substr(*record));
  const std::uint32_t directory_size = end.directory_size;
  const std::uint32_t directory_offset = end.directory_offset;
  // The ZIP64 locator would sit directly before the end record. The size test comes first because
  // the subtraction would wrap for a record near the start of the tail.
  const bool zip64_locator =
      *record >= kZip64LocatorBytes &&
      std::string_view(tail).substr(*record - kZip64LocatorBytes, 4) == kZip64LocatorSignature;
  const bool capped = walk_ != ZipWalk::Members;
  // Pages keeps the entry and size caps; Members alone skips them. Differing entry counts mean
  // that the archive is split over disks.
  if (end.disk != 0 || end.directory_disk != 0 || end.entries_here != end.entries_total ||
      (capped && (end.entries_total > kZipMaxEntries || directory_size > kZipMaxDirectoryBytes)) ||
      directory_offset == kZip64Marker || zip64_locator) {
    return bounds();
  }
  // The directory has to end exactly where the end record starts: offset 1000 and size 200 need
  // the record at 1200. The sum is 64 bits wide because two 32-bit values could wrap. Passing also
  // means that directory_size is no larger than the file, which bounds the allocation below in
  // Members mode.
  if (std::uint64_t{directory_offset} + directory_size != tail_start + *record) return unknown();

  ZipDirectory directory;
  directory.offset = directory_offset;
  if (auto at = file_.seek_to(directory_offset); !at) {
    return io(ops_.seek_directory, std::move(at).error());
  }
  directory.bytes.resize(directory_size);
  if (auto read = read_exact(file_, directory.bytes); !read) {
    return io(ops_.read_directory, std::move(read).error());
  }
  if (auto walked = walk_entries(directory, end.entries_total); !walked) {
    return std::unexpected(std::move(walked).error());
  }
  // The names point into bytes. Moving the result keeps them valid, since a directory with even
  // one 46-byte header lives in the string's heap buffer; a copy's names would still point at its
  // source.
  return directory;
}

std::expected<void, ZipFailure> Walker::walk_entries(ZipDirectory& directory,
                                                     std::uint64_t count) const {
  const std::string_view bytes = directory.bytes;
  const bool strict = walk_ != ZipWalk::Pages;
  directory.names.reserve(count);
  directory.entries.reserve(count);
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string_view rest = bytes.substr(at);
    // Fails when the end record promises more entries than the directory holds, or when the
    // previous entry's lengths led to the wrong place.
    if (rest.size() < kZipCentralHeaderBytes || !rest.starts_with(kZipCentralSignature)) {
      return unknown();
    }
    const ZipCentralHeader header = parse_zip_central_header(rest);
    if (header.disk_start != 0) return strict ? bounds() : unknown();
    if (strict && (header.packed_size == kZip64Marker || header.unpacked_size == kZip64Marker ||
                   header.local_header_offset == kZip64Marker)) {
      return bounds();
    }
    const std::size_t name_length = header.name_length;
    const std::size_t extra_length = header.extra_length;
    // Three 16-bit lengths on top of 46 bytes cannot overflow. An entry "mimetype" without extra
    // field or comment gives 46 + 8 = 54.
    const std::size_t entry_size =
        kZipCentralHeaderBytes + name_length + extra_length + header.comment_length;
    if (entry_size > rest.size()) return unknown();
    const std::string_view name = rest.substr(kZipCentralHeaderBytes, name_length);
    directory.names.push_back(name);
    directory.entries.push_back(header);
    if (strict) {
      if (name == "mimetype") {
        // A second "mimetype" would leave open which one counts. Other repeated names pass.
        if (directory.mimetype) return unknown();
        directory.mimetype = header;
      }
      if (auto extra =
              walk_extra_field(rest.substr(kZipCentralHeaderBytes + name_length, extra_length));
          !extra) {
        return extra;
      }
    }
    at += entry_size;
  }
  // Bytes left after the last counted entry mean that the count and the directory size disagree.
  // An empty directory passes with count 0.
  if (at != bytes.size()) return unknown();
  return {};
}

std::expected<void, ZipFailure> Walker::walk_extra_field(std::string_view extra) const {
  // The callback returns false at a ZIP64 block, so Stopped means that one was found, even if no
  // size field held the marker.
  switch (walk_zip_extra_field(extra, [](std::uint16_t id, std::string_view) {
    return id != kZip64ExtraId;
  })) {
    case ZipExtraWalk::Complete:
      return {};
    case ZipExtraWalk::Stopped:
      return bounds();
    case ZipExtraWalk::Truncated:
      break;
  }
  return unknown();
}

// Inflates a raw DEFLATE stream into at most `cap` bytes; none when the stream
// is damaged or incomplete. The answer may be `cap` bytes long when the data
// decodes to at least that much.
std::optional<std::string> inflate_capped(std::string_view compressed, std::size_t cap) {
  z_stream stream{};
  // Negative window bits select raw DEFLATE, without a zlib header or trailer. The zeroed stream
  // makes zlib use its own allocator.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(cap, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(cap);
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = cap - stream.avail_out;
  inflateEnd(&stream);
  // Z_BUF_ERROR with a full buffer means that the output ran out of room, which the caller
  // recognises by the length. The same status with room left means that the input ended early.
  if (status == Z_STREAM_END || (status == Z_BUF_ERROR && produced == cap)) {
    out.resize(produced);
    return out;
  }
  return std::nullopt;
}

}  // namespace

Error zip_bounds_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::LimitsExceeded, "inspect ZIP directory", path,
                   "ZIP directory/part exceeds detection bounds or uses ZIP64/multiple disks");
}

bool ZipDirectory::contains(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::expected<ZipDirectory, ZipFailure> read_zip_directory(DetectionFile& file,
                                                           const std::filesystem::path& path,
                                                           ZipWalk walk) {
  return Walker(file, path, walk).run();
}

Result<std::string> read_zip_mimetype(DetectionFile& file, const std::filesystem::path& path,
                                      const ZipDirectory& directory) {
  // Dereferences mimetype without a test, so the caller has to check it first: it is empty after a
  // Pages walk and for archives with no such entry.
  return read_zip_small_part(file, path, directory, *directory.mimetype, "mimetype", kZipMaxMimetypeBytes);
}

Result<std::string> read_zip_small_part(DetectionFile& file, const std::filesystem::path& path,
                                        const ZipDirectory& directory, const ZipCentralHeader& entry,
                                        std::string_view part_name, std::uint32_t limit) {
  const auto io = [&](std::string_view operation, IoError error) {
    return std::unexpected(error_from_io(operation, path, std::move(error), false));
  };
  const auto unknown = [&] { return std::unexpected(unknown_format_error(path)); };
  // Refusing on the declared sizes first bounds the buffer for the compressed data.
  if (entry.packed_size > limit || entry.unpacked_size > limit) {
    return std::unexpected(zip_bounds_error(path));
  }
  if ((entry.flags & kEncryptedFlags) != 0 || (entry.method != 0 && entry.method != 8) ||
      std::uint64_t{directory.offset} < std::uint64_t{entry.local_header_offset} + kLocalHeaderBytes) {
    return unknown();
  }

  if (auto at = file.seek_to(entry.local_header_offset); !at) {
    return io("seek ZIP mimetype", std::move(at).error());
  }
  std::array<char, kLocalHeaderBytes> header{};
  if (auto read = read_exact(file, header); !read) {
    return io("read ZIP part header", std::move(read).error());
  }
  const std::string_view local(header.data(), header.size());
  // The name length has to match before the name is read, as exactly that many bytes are compared.
  // The local sizes and checksum are not consulted; the central header's values decide.
  if (!local.starts_with(kLocalSignature) || (le16(local, 6) & kEncryptedFlags) != 0 ||
      le16(local, 8) != entry.method || le16(local, 26) != part_name.size()) {
    return unknown();
  }
  std::string name(part_name.size(), '\0');
  if (auto read = read_exact(file, name); !read) {
    return io("read ZIP part name", std::move(read).error());
  }
  if (name != part_name) return unknown();

  // The extra length comes from the local header because it may differ from the central one. A
  // member at offset 0 named "mimetype" with no extra field has its data at 30 + 8 = 38.
  const std::uint64_t data_start =
      std::uint64_t{entry.local_header_offset} + kLocalHeaderBytes + part_name.size() + le16(local, 28);
  if (data_start + entry.packed_size > directory.offset) return unknown();
  if (auto at = file.seek_to(data_start); !at) {
    return io("seek ZIP part data", std::move(at).error());
  }
  std::string compressed(entry.packed_size, '\0');
  if (auto read = read_exact(file, compressed); !read) {
    return io("read ZIP part data", std::move(read).error());
  }

  // One byte above the limit tells a full part from an oversized one: with limit 4096, content of
  // 4096 bytes passes and 4097 is a bounds error, even if the header declared less.
  const std::size_t kCap = std::size_t{limit} + 1;
  std::optional<std::string> content;
  if (entry.method == 0) {
    content = compressed.substr(0, kCap);
  } else {
    content = inflate_capped(compressed, kCap);
  }
  if (!content) return unknown();
  if (content->size() >= kCap) return std::unexpected(zip_bounds_error(path));
  if (content->size() != entry.unpacked_size) return unknown();
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content->data()),
                          static_cast<uInt>(content->size()));
  if (crc != entry.crc32) return unknown();
  return std::move(*content);
}

}  // namespace quorvanta::core
