// Compressed streams: a gzip, XZ or Zstandard stream over an archive file,
// opened with the engine's decoder limits, and a look at its first 512
// decoded bytes that tells a compressed TAR archive from a single
// compressed file; and the decoding of such a single file into one staged
// file.
//
// A stream and its readers belong to one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/format/byte_reader.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/member_copy.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kStreamBufferBytes = 8192;
inline constexpr std::size_t kTarPeekBytes = 512;

struct CompressedStream {
  std::unique_ptr<core::ByteReader> reader;  // the decoded stream, peeked bytes first
  SharedCounter encoded_counter;  // compressed bytes consumed so far
  std::uint32_t header_time = 0;  // the first gzip member's modification time
  bool looks_like_tar = false;
};

// The decoder limits a budget gives: the XZ memory limit in KiB and the
// largest Zstandard window as a power of two (none: the library default).
struct DecoderLimits {
  std::uint64_t xz_memlimit_kib = 0;
  std::optional<int> zstd_window_log;
};
DecoderLimits decoder_limits(const ArchiveBudget& budget);

// Opens the stream of format "gz", "tar.gz", "xz", "tar.xz", "zst" or
// "tar.zst" over the archive open on `fd` (read with pread from offset 0).
core::Result<CompressedStream> open_compressed_stream(int fd, std::string_view format_id,
                                                      const std::filesystem::path& display_path,
                                                      const ArchiveBudget& budget);

struct SingleStreamResult {
  std::uint64_t bytes = 0;
  std::uint32_t crc32 = 0;
  bool empty_tar = false;  // 1,024 to 10,240 zero bytes in whole 512-byte blocks
};

// Decodes a stream that holds no TAR archive into `writer` (a staged file),
// under both expansion rules and the output byte limit.
core::Result<SingleStreamResult> decode_single_stream(CompressedStream& stream,
                                                      ByteWriter& writer,
                                                      const std::filesystem::path& display_path,
                                                      const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
