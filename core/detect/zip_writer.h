// ZipWriter: the one ZIP writer, beside the one reader.
//
// Writes members one after another into a sink and the central directory at
// the end: stored members (the data as given, its CRC-32 computed here),
// deflated members (compressed here with zlib) and raw copies (data already compressed by someone else, with its method,
// CRC-32 and unpacked size). Every member carries the time stamp 1980-01-01
// 00:00:00, so equal input gives equal bytes. ZIP64 records are written where
// a size, an offset or the member count needs them; `zip64_local_header`
// puts the ZIP64 size fields into a member's local header in any case. Names
// that are not ASCII are flagged as UTF-8. An instance is used by one thread
// at a time; a writer whose sink failed stays failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/io_error.h"
#include "core/error/result.h"
#include "core/format/byte_reader.h"

namespace quorvanta::core {

// Where the archive's bytes go, in order.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual std::expected<void, IoError> write(std::string_view bytes) = 0;
  virtual std::expected<void, IoError> flush() { return {}; }
};

// The archive in memory.
class MemoryZipSink final : public ZipSink {
 public:
  std::expected<void, IoError> write(std::string_view bytes) override {
    bytes_.append(bytes);
    return {};
  }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// A descriptor the caller owns; small writes are gathered, large ones go
// straight through. flush() hands over what is gathered.
class FdZipSink final : public ZipSink {
 public:
  explicit FdZipSink(int fd) : fd_(fd) {}
  std::expected<void, IoError> write(std::string_view bytes) override;
  std::expected<void, IoError> flush() override;

 private:
  int fd_;
  std::string pending_;
};

struct ZipMemberOptions {
  std::uint32_t unix_mode = 0644;  // permission bits of a regular file
  bool zip64_local_header = false;
};

// A member whose data is streamed from a reader and compressed here (stored
// or raw DEFLATE), with its own header fields: the MS-DOS time, the extra
// field written into both headers, the external attributes, bit 11 (UTF-8
// names) on every entry, and ZIP64 sizes when `large` says the data may
// reach 4 GiB. Sizes and CRC-32 follow the data in a data descriptor.
struct ZipStreamedMember {
  std::uint16_t method = 8;
  int level = 6;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  std::string extra;
  std::uint32_t external_attributes = 0;
  bool large = false;
};

// What a streamed member turned out to be, and where its headers are.
struct ZipWrittenMember {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// The header fields a copied entry of another archive keeps.
struct ZipKeptFields {
  // General-purpose flags; the data-descriptor bit is dropped, since the
  // copy carries its sizes and CRC-32 in its headers.
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
};

// A member compressed elsewhere, copied as it stands. Without `kept` it gets
// this writer's own flags and time stamp.
struct ZipRawMember {
  std::uint16_t method = 8;
  std::uint32_t crc32 = 0;
  std::uint64_t unpacked_size = 0;
  std::string_view packed;
  std::optional<ZipKeptFields> kept = std::nullopt;
};

// The data of a streamed member, read and encoded apart from the writer (on
// any thread) by zip_encode_member_data, then handed to the writer in order
// by begin_member / write_member_data / end_member. add_streamed is the same
// three steps, so both give the same bytes.
struct ZipEncodedSummary {
  std::uint64_t size = 0;  // bytes read
  std::uint32_t crc32 = 0;
};

// Receives each piece of packed data (at most 32 KiB) with the count of
// input bytes read since the previous piece.
using ZipPackedPieces = std::function<Result<void>(std::string_view packed, std::uint64_t read)>;

// Reads `data` in pieces of at most 32 KiB until it ends, stored or raw
// DEFLATE at `level` by `method`, and gives the packed bytes to `out`. A
// reader failure that carries an Error comes back as that Error; the others
// are named by `operation` and `path`.
Result<ZipEncodedSummary> zip_encode_member_data(ByteReader& data, std::uint16_t method, int level,
                                                 const ZipPackedPieces& out,
                                                 std::string_view operation,
                                                 const std::filesystem::path& path);

// One part of a member's raw DEFLATE stream packed on its own, so that the
// parts of a large member can be packed side by side: `data` at `level`
// with `history` (up to 32 KiB of the data just before it; empty for the
// first part) as its dictionary, ending on a byte boundary (a sync flush)
// unless `last`, which ends the stream. The parts of a member, packed in
// order and joined, are one standard DEFLATE stream of all its data.
Result<std::string> zip_deflate_part(std::string_view history, std::string_view data, int level,
                                     bool last, std::string_view operation,
                                     const std::filesystem::path& path);

class ZipWriter {
 public:
  // `path` and `operation` (a literal) name the errors.
  ZipWriter(ZipSink& sink, std::filesystem::path path, std::string_view operation)
      : sink_(sink), path_(std::move(path)), operation_(operation) {}

  Result<void> add_stored(std::string_view name, std::string_view data,
                          const ZipMemberOptions& options = {});
  // Deflates `data` at zlib `level` (1 fastest to 9 smallest); data that
  // does not shrink is stored instead.
  Result<void> add_deflated(std::string_view name, std::string_view data, int level = 6,
                            const ZipMemberOptions& options = {});
  Result<void> add_raw(std::string_view name, const ZipRawMember& member,
                       const ZipMemberOptions& options = {});
  // Streams `data` (read in pieces of at most 32 KiB until it ends) into a
  // new member. A reader failure that carries an Error comes back as that
  // Error.
  Result<ZipWrittenMember> add_streamed(std::string_view name, ByteReader& data,
                                        const ZipStreamedMember& member);
  // add_streamed in three steps, for data encoded elsewhere: the local
  // header, the packed pieces in order, then the data descriptor with what
  // the encoding read. One member is open at a time.
  Result<void> begin_member(std::string_view name, const ZipStreamedMember& member);
  Result<void> write_member_data(std::string_view packed);
  Result<ZipWrittenMember> end_member(const ZipEncodedSummary& data);
  // Writes the central directory and the end records, then flushes the sink.
  Result<void> finish();

 private:
  struct Central {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc32;
    std::uint64_t unpacked;
    std::uint64_t packed;
    std::uint64_t offset;
    std::uint32_t mode;
    bool zip64_local;
    std::uint16_t flags = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;
    std::string extra;
    std::optional<std::uint32_t> external_attributes;
  };
  Result<void> add(std::string_view name, std::uint16_t method, std::uint32_t crc32,
                   std::uint64_t unpacked, std::string_view packed,
                   const ZipMemberOptions& options,
                   const std::optional<ZipKeptFields>& kept = std::nullopt);
  Result<void> put(std::string_view bytes);
  Result<void> usable() const;

  struct OpenMember {
    std::string name;
    ZipStreamedMember options;
    std::uint64_t offset = 0;
    std::uint64_t data_start = 0;
  };

  ZipSink& sink_;
  std::filesystem::path path_;
  std::string_view operation_;
  std::vector<Central> members_;
  std::optional<OpenMember> open_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace quorvanta::core
