/*
 * Lists the members of an archive and reads single members whole into memory.
 * read_zip_member_records has the directory walk hand each entry to a RecordCollector, which fills
 * the list. read_zip_member_data takes a record with the list it came from, uses the list's
 * directory offset as the bound for the data, and returns content only once its size and CRC-32
 * match the record. The file must be the one the list was read from.
 */
#include "core/detect/zip_members.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "core/detect/little_endian.h"

namespace quorvanta::core {

namespace {

constexpr std::string_view kLocalSignature = "PK\x03\x04";
constexpr std::size_t kLocalHeaderBytes = 30;
// Caps the first reservation, so that a large size claimed by a record does not by itself take
// that much memory.
constexpr std::uint64_t kFirstReserve = 1048576;
constexpr std::size_t kInflateStep = 1048576;

class RecordCollector final : public ZipArchiveVisitor {
 public:
  explicit RecordCollector(std::vector<ZipMemberRecord>& out) : out_(out) {}
  Result<void> before_entry() override { return {}; }
  Result<void> on_entry(const ZipArchiveEntry& entry) override {
    // The name is copied, so the record does not depend on the entry after the visit.
    out_.push_back(ZipMemberRecord{std::string(entry.raw_name), entry.is_directory, entry.method,
                                   entry.flags, entry.crc32, entry.unpacked_size, entry.packed_size,
                                   entry.local_header_offset});
    return {};
  }

 private:
  std::vector<ZipMemberRecord>& out_;
};

// Inflates a raw DEFLATE stream; the output must come out at exactly `expected`
// bytes and the stream must end with the input.
template <class Fail>
Result<std::string> inflate_member(std::string_view packed, std::uint64_t expected,
                                   std::uint64_t archive_size, const Fail& decode_error) {
  std::string out;
  // For a record claiming 5 GB in a 3000-byte archive, 3000 bytes are reserved; the string then
  // grows only as data really comes out.
  out.reserve(static_cast<std::size_t>(std::min({expected, archive_size, kFirstReserve})));
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return decode_error("cannot start inflating");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  std::size_t fed = 0;
  int status = Z_OK;
  for (;;) {
    // avail_in is 32 bits wide, so larger input is fed in parts: 5 GiB goes in as 4294967295 and
    // then 1073741825 bytes. next_in is set once, as zlib moves it on itself.
    if (stream.avail_in == 0 && fed < packed.size()) {
      const std::size_t chunk = std::min<std::size_t>(packed.size() - fed, UINT32_MAX);
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    const std::size_t before = out.size();
    // Uses the spare capacity when that is more than 1 MiB, else grows by 1 MiB, and never asks
    // for more than the 32-bit avail_out can hold.
    const std::size_t step = std::min<std::size_t>(
        std::max<std::size_t>(out.capacity() - before, kInflateStep), UINT32_MAX);
    out.resize(before + step);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = static_cast<uInt>(step);
    status = inflate(&stream, Z_NO_FLUSH);
    // Cuts off the part of the step that inflate did not fill, so out.size() is the true output so
    // far.
    out.resize(before + step - stream.avail_out);
    // Stops at the first step that passes `expected`, so data that expands far beyond its record
    // is not inflated to its end. Input that runs out early makes inflate return Z_BUF_ERROR,
    // which also ends the loop.
    if (status != Z_OK || out.size() > expected) break;
  }
  // Bytes after the end of the stream make the member damaged, as does a stream stopped for being
  // too long.
  const bool complete = status == Z_STREAM_END && stream.avail_in == 0 && fed == packed.size();
  inflateEnd(&stream);
  if (!complete) return decode_error("damaged DEFLATE data in ZIP member");
  if (out.size() != expected) return decode_error("ZIP member size differs from its record");
  return out;
}

}  // namespace

// Passing the result for earlier bytes as `crc` continues it over the next ones.
std::uint32_t zip_crc32(std::string_view bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

Result<ZipMemberList> read_zip_member_records(DetectionFile& file, std::uint64_t archive_size,
                                              const std::filesystem::path& path,
                                              const ZipArchiveLimits& limits) {
  ZipMemberList list;
  RecordCollector collector(list.members);
  list.directory = QV_TRY(walk_zip_archive_directory(file, archive_size, path, limits, collector));
  return list;
}

Result<std::string> read_zip_member_data(DetectionFile& file, const ZipMemberList& list,
                                         const ZipMemberRecord& member,
                                         const std::filesystem::path& path,
                                         std::string_view operation) {
  const auto decode_error = [&](std::string_view text) -> std::unexpected<Error> {
    return std::unexpected(error_with_detail(ErrorKind::DecodeFailed, operation, path, text));
  };
  const auto io_error = [&](IoError error) -> std::unexpected<Error> {
    // An Error carried inside the I/O error is passed on unchanged; any other becomes DecodeFailed
    // with the I/O error's message.
    if (auto inside = error_in_io_error(error)) return std::unexpected(std::move(*inside));
    return decode_error(error.message());
  };
  if (member.method != kZipStored && member.method != kZipDeflated) {
    return std::unexpected(
        error_new(ErrorKind::UnsupportedInput, operation, path,
                  "unsupported ZIP compression method " + std::to_string(member.method)));
  }
  const std::uint64_t limit = list.directory.directory_offset;
  // Tested in this order so the subtraction cannot wrap. With the directory at 1000, a local
  // header may start at 970 at the latest.
  if (member.local_header_offset > limit ||
      limit - member.local_header_offset < kLocalHeaderBytes) {
    return decode_error("ZIP local header exceeds payload bounds");
  }
  if (auto at = file.seek_to(member.local_header_offset); !at) return io_error(at.error());
  std::array<char, kLocalHeaderBytes> raw{};
  if (auto read = read_exact(file, raw); !read) return io_error(read.error());
  const std::string_view header(raw.data(), raw.size());
  if (!header.starts_with(kLocalSignature)) return decode_error("invalid ZIP local header");
  if ((le16(header, 6) & 0x0041) != 0) {
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, operation, path,
                                     "Encrypted ZIP archives aren't supported yet."));
  }
  if (le16(header, 8) != member.method) {
    return decode_error("ZIP local header differs from the central directory");
  }
  const std::uint64_t data_start = member.local_header_offset + kLocalHeaderBytes +
                                   le16(header, 26) + std::uint64_t{le16(header, 28)};
  // Also bounds the allocation below: the packed data can be no larger than the part of the file
  // before the directory.
  if (data_start > limit || limit - data_start < member.packed_size) {
    return decode_error("ZIP local header exceeds payload bounds");
  }
  if (auto at = file.seek_to(data_start); !at) return io_error(at.error());
  std::string packed(static_cast<std::size_t>(member.packed_size), '\0');
  if (auto read = read_exact(file, packed); !read) return io_error(read.error());

  std::string content;
  if (member.method == kZipStored) {
    // Stored data is its own output, so the sizes can be compared at once; inflate_member makes
    // the same check for DEFLATE.
    if (member.packed_size != member.unpacked_size) {
      return decode_error("ZIP member size differs from its record");
    }
    content = std::move(packed);
  } else {
    content = QV_TRY(
        inflate_member(packed, member.unpacked_size, list.directory.archive_size, decode_error));
  }
  if (zip_crc32(content) != member.crc32) return decode_error("ZIP member CRC-32 mismatch");
  return content;
}

}  // namespace quorvanta::core
