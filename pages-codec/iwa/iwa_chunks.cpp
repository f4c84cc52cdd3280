#include "pages-codec/iwa/iwa_chunks.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <snappy.h>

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
  const std::size_t start = out.size();
  out.resize(start + *declared);
  const bool decoded = snappy::RawUncompress(block.data(), block.size(), out.data() + start);
  if (!decoded) {
    out.resize(start);
    return std::unexpected(snappy_failure(kSnappyCorrupt));
  }
  return {};
}

}  // namespace

IwaResult<std::string> iwa_decompress_stream(std::string_view entry) {
  std::string out;
  std::size_t offset = 0;
  while (offset < entry.size()) {
    if (entry.size() - offset < 4) return std::unexpected("truncated IWA chunk header");
    const auto type = static_cast<unsigned char>(entry[offset]);
    if (type != 0) {
      return std::unexpected(fmt::format("unexpected chunk marker {:#04x}", type));
    }
    const std::size_t length = static_cast<unsigned char>(entry[offset + 1]) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(entry[offset + 2])) << 8) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(entry[offset + 3])) << 16);
    if (length > entry.size() - offset - 4) return std::unexpected("truncated IWA chunk body");
    const auto decompressed = decompress_block(entry.substr(offset + 4, length), out);
    if (!decompressed) return std::unexpected(decompressed.error());
    offset += 4 + length;
  }
  return out;
}

std::string iwa_compress_stream(std::string_view bytes) {
  std::string out;
  std::string compressed(snappy::MaxCompressedLength(kIwaBlockSize), '\0');
  for (std::size_t start = 0; start < bytes.size(); start += kIwaBlockSize) {
    const std::string_view block = bytes.substr(start, kIwaBlockSize);
    std::size_t length = 0;
    snappy::RawCompress(block.data(), block.size(), compressed.data(), &length);
    const char header[4] = {0, static_cast<char>(length & 0xFF),
                            static_cast<char>((length >> 8) & 0xFF),
                            static_cast<char>((length >> 16) & 0xFF)};
    out.append(header, 4);
    out.append(compressed, 0, length);
  }
  return out;
}

}  // namespace quorvanta::pages_codec
