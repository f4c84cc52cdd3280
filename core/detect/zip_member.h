// ZipMemberStream: one member of an archive walked by read_zip_directory,
// read as a stream of its decompressed bytes (stored or DEFLATE).
//
// The compressed data is read at most 8192 bytes at a time and only from
// within the member's recorded extent, which must end before the central
// directory; the CRC-32 and the unpacked size are checked once the data ends.
// A stream does not stop at the declared size on its own: the caller counts
// what it reads and decides what is too much. An encrypted member opens, so
// that the caller can say why it is refused, but its data is never read.
//
// A stream borrows the file and the directory and is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/error/result.h"

namespace quorvanta::core {

// Where one member lies and what its data must give: the sizes and the
// local header offset as resolved from the central directory (ZIP64 fields
// included), and the offset of the directory, before which the data ends.
struct ZipMemberExtent {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t unpacked_size = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint64_t directory_offset = 0;
};

class ZipMemberStream {
 public:
  // Reads the member's local header. Failures are DecodeFailed, "read ZIP
  // member"; a read failure is the I/O error's own Error.
  static Result<ZipMemberStream> open(DetectionFile& file, const ZipDirectory& directory,
                                      std::size_t index, const std::filesystem::path& path);

  // The same for a member described by its extent; name() is empty.
  static Result<ZipMemberStream> open_extent(DetectionFile& file, const ZipMemberExtent& extent,
                                             const std::filesystem::path& path);

  ZipMemberStream(ZipMemberStream&&) noexcept;
  ZipMemberStream& operator=(ZipMemberStream&&) noexcept;
  ~ZipMemberStream();

  const ZipCentralHeader& header() const;
  std::string_view name() const;
  // Traditional or strong encryption flagged in the central header.
  bool encrypted() const;

  // Up to out.size() decompressed bytes; 0 once the member is complete and
  // its size and CRC-32 matched.
  Result<std::size_t> read(std::span<char> out);

  // The whole member in one call, for a stream not read yet over a file held
  // in memory (`file_bytes` are all of its bytes): when the data decompresses
  // to the recorded size, at most `limit` bytes, and matches the recorded
  // CRC-32, appends it to `out`, completes the stream and returns true. Else
  // returns false and leaves both as they were: reading the stream then says
  // what is wrong.
  bool read_whole(std::string_view file_bytes, std::uint64_t limit, std::string& out);

 private:
  struct State;
  explicit ZipMemberStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvanta::core
