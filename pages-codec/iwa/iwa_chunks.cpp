#include "pages-codec/iwa/iwa_chunks.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <snappy.h>

#include "core/detect/little_endian.h"
#include "core/error/result.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {
namespace {

// The Snappy coder answers only true or false, so the texts of its failures
// are ours; each starts with "snappy: " and the reader puts the same prefix in
// front once more.
constexpr std::string_view kSnappyInvalidHeader = "snappy: corrupt input (invalid header)";
constexpr std::string_view kSnappyEmpty = "snappy: corrupt input (empty)";
constexpr std::string_view kSnappyCorrupt = "snappy: corrupt input (the block does not decode)";
constexpr std::uint64_t kSnappyMaxInput = std::numeric_limits<std::uint32_t>::max();
// No Snappy element gives more than 64 bytes for 3 of its own (a copy with a
// two-byte offset), so a block never decompresses to more than 22 times its size.
constexpr std::size_t kSnappyMaxExpansion = 22;

// The body length of the chunk whose header starts at `offset`.
std::size_t chunk_length(std::string_view entry, std::size_t offset) {
  return core::le16(entry, offset + 1) |
         (static_cast<std::size_t>(static_cast<unsigned char>(entry[offset + 3])) << 16);
}

std::string snappy_failure(std::string_view coder_text) {
  return fmt::format("snappy: {}", coder_text);
}

// Decompresses one raw block into the end of `out`.
IwaResult<void> decompress_block(std::string_view block, std::string& out) {
  if (block.empty()) return std::unexpected(snappy_failure(kSnappyEmpty));
  PbCursor preamble{block, 0};
  const auto declared = iwa_read_varint(preamble);
  if (!declared) return std::unexpected(snappy_failure(kSnappyInvalidHeader));
  if (*declared > kSnappyMaxInput) {
    return std::unexpected(snappy_failure(
        fmt::format("snappy: input buffer (size = {}) is larger than allowed (size = {})",
                    *declared, kSnappyMaxInput)));
  }
  if (*declared > kIwaBlockSize) {
    return std::unexpected(
        fmt::format("IWA chunk claims to decompress to {} bytes, over the {}-byte block size",
                    *declared, kIwaBlockSize));
  }
  // Snappy's own preamble reader agrees with ours on every length up to the
  // block size, or refuses the block, so it never writes past the new room.
  // The room is made without zero-filling it, since Snappy writes every byte
  // or fails. Capacity is grown here, so resize_and_overwrite never has to
  // (libstdc++ 12 gets the size wrong when it grows the string itself).
  const std::size_t start = out.size();
  const std::size_t end = start + static_cast<std::size_t>(*declared);
  if (end > out.capacity()) out.reserve(std::max(end, 2 * out.capacity()));
  bool decoded = false;
  out.resize_and_overwrite(end, [&](char* data, std::size_t size) {
    decoded = snappy::RawUncompress(block.data(), block.size(), data + start);
    return decoded ? size : start;
  });
  if (!decoded) return std::unexpected(snappy_failure(kSnappyCorrupt));
  return {};
}

}  // namespace

std::size_t iwa_chunk_output_size(std::string_view entry, std::size_t offset) {
  if (entry.size() - offset < 4 || entry[offset] != 0) return 0;
  const std::size_t length = chunk_length(entry, offset);
  if (length > entry.size() - offset - 4) return 0;
  PbCursor preamble{entry.substr(offset + 4, length), 0};
  const auto declared = iwa_read_varint(preamble);
  if (!declared || *declared > kIwaBlockSize) return 0;
  return static_cast<std::size_t>(*declared);
}

std::size_t iwa_declared_stream_size(std::string_view entry) {
  std::size_t total = 0;
  std::size_t offset = 0;
  while (entry.size() - offset >= 4 && entry[offset] == 0) {
    const std::size_t length = chunk_length(entry, offset);
    if (length > entry.size() - offset - 4) break;
    PbCursor preamble{entry.substr(offset + 4, length), 0};
    const auto declared = iwa_read_varint(preamble);
    if (!declared || *declared > kIwaBlockSize) break;
    total += std::min<std::size_t>(*declared, kSnappyMaxExpansion * length);
    offset += 4 + length;
  }
  return total;
}

IwaResult<void> iwa_decompress_chunk(std::string_view entry, std::size_t& offset,
                                     std::string& out) {
  if (entry.size() - offset < 4) return std::unexpected("truncated IWA chunk header");
  const auto type = static_cast<unsigned char>(entry[offset]);
  if (type != 0) return std::unexpected(fmt::format("unexpected chunk marker {:#04x}", type));
  const std::size_t length = chunk_length(entry, offset);
  if (length > entry.size() - offset - 4) return std::unexpected("truncated IWA chunk body");
  QV_TRY(decompress_block(entry.substr(offset + 4, length), out));
  offset += 4 + length;
  return {};
}

IwaResult<std::string> iwa_decompress_stream(std::string_view entry) {
  std::string out;
  out.reserve(iwa_declared_stream_size(entry));
  for (std::size_t offset = 0; offset < entry.size();) {
    QV_TRY(iwa_decompress_chunk(entry, offset, out));
  }
  return out;
}

std::size_t iwa_compressed_capacity(std::size_t bytes) {
  const std::size_t full_blocks = bytes / kIwaBlockSize;
  const std::size_t rest = bytes % kIwaBlockSize;
  return full_blocks * (4 + snappy::MaxCompressedLength(kIwaBlockSize)) +
         (rest == 0 ? 0 : 4 + snappy::MaxCompressedLength(rest));
}

void iwa_append_compressed_block(std::string& out, std::string_view block) {
  // The block is compressed straight behind its header.
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + 4 + snappy::MaxCompressedLength(block.size()),
                           [&](char* data, std::size_t) {
                             std::size_t length = 0;
                             snappy::RawCompress(block.data(), block.size(), data + at + 4,
                                                 &length);
                             data[at] = 0;
                             data[at + 1] = static_cast<char>(length & 0xFF);
                             data[at + 2] = static_cast<char>((length >> 8) & 0xFF);
                             data[at + 3] = static_cast<char>((length >> 16) & 0xFF);
                             return at + 4 + length;
                           });
}

std::string iwa_compress_stream(std::string_view bytes) {
  // The capacity for every block's worst case is taken first, so the string
  // never grows while it is written (libstdc++ 12 gets the size wrong when
  // resize_and_overwrite grows the string itself).
  std::string out;
  out.reserve(iwa_compressed_capacity(bytes.size()));
  for (std::size_t start = 0; start < bytes.size(); start += kIwaBlockSize) {
    iwa_append_compressed_block(out, bytes.substr(start, kIwaBlockSize));
  }
  return out;
}

}  // namespace quorvanta::pages_codec
