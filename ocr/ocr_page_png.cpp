#include "ocr/ocr_page_png.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/imaging/codec_error.h"

namespace quorvanta::ocr {
namespace {

constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxDistance = 32768;
// Compressed bytes gathered before they go out as one IDAT chunk.
constexpr std::size_t kChunkBytes = 65536;

constexpr std::uint32_t reversed(std::uint32_t code, int length) {
  std::uint32_t out = 0;
  for (int i = 0; i < length; ++i) {
    out = (out << 1) | (code & 1);
    code >>= 1;
  }
  return out;
}

struct Code {
  std::uint16_t bits = 0;  // already bit-reversed: deflate sends Huffman codes high bit first
  std::uint8_t length = 0;
};

// The fixed literal/length code of deflate (RFC 1951, 3.2.6).
constexpr std::array<Code, 288> kLiteralCodes = [] {
  std::array<Code, 288> codes{};
  for (std::uint32_t symbol = 0; symbol < codes.size(); ++symbol) {
    std::uint32_t code = 0;
    int length = 0;
    if (symbol < 144) {
      code = 0x30 + symbol, length = 8;
    } else if (symbol < 256) {
      code = 0x190 + symbol - 144, length = 9;
    } else if (symbol < 280) {
      code = symbol - 256, length = 7;
    } else {
      code = 0xC0 + symbol - 280, length = 8;
    }
    codes[symbol] = Code{static_cast<std::uint16_t>(reversed(code, length)), static_cast<std::uint8_t>(length)};
  }
  return codes;
}();

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,   2,   3,   4,    5,    7,    9,    13,    17,    25,
                                                         33,  49,  65,  97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Symbol and extra bits of each match length, 3 to 258.
struct LengthCode {
  Code symbol;
  std::uint8_t extra_length = 0;
  std::uint16_t extra = 0;
};
constexpr std::array<LengthCode, kMaxMatch + 1> kLengthCodes = [] {
  std::array<LengthCode, kMaxMatch + 1> codes{};
  for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
    // 258 has its own symbol; 284 with all extra bits set would also read as 258 but is not allowed.
    std::size_t index = kLengthBase.size() - 1;
    if (length < kMaxMatch) {
      index = kLengthBase.size() - 2;
      while (kLengthBase[index] > length) --index;
    }
    codes[length] = LengthCode{kLiteralCodes[257 + index], kLengthExtra[index],
                               static_cast<std::uint16_t>(length - kLengthBase[index])};
  }
  return codes;
}();

struct DistanceCode {
  Code symbol;
  std::uint8_t extra_length = 0;
  std::uint16_t extra = 0;
};
DistanceCode distance_code(std::size_t distance) {
  std::size_t index = kDistanceBase.size() - 1;
  while (kDistanceBase[index] > distance) --index;
  return DistanceCode{Code{static_cast<std::uint16_t>(reversed(static_cast<std::uint32_t>(index), 5)), 5},
                      kDistanceExtra[index], static_cast<std::uint16_t>(distance - kDistanceBase[index])};
}

// How many leading bytes of `a` and `b` agree, at most `limit`.
std::size_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t same = 0;
  while (same + 8 <= limit) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + same, 8);
    std::memcpy(&y, b + same, 8);
    if (x != y) return same + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
    same += 8;
  }
  while (same < limit && a[same] == b[same]) ++same;
  return same;
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// PNG chunks on the buffered output.
class ChunkWriter {
 public:
  ChunkWriter(core::BufferedOutput& out, const std::filesystem::path& path) : out_(out), path_(path) {}

  core::Result<void> write(std::string_view type, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 8> head{};
    put_be32(head.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(head.data() + 4, type.data(), 4);
    uLong crc = crc32(0, head.data() + 4, 4);
    if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());  // no buffer would start a new checksum
    std::array<std::uint8_t, 4> tail{};
    put_be32(tail.data(), static_cast<std::uint32_t>(crc));
    for (const std::span<const std::uint8_t> part : {std::span<const std::uint8_t>(head), data,
                                                     std::span<const std::uint8_t>(tail)}) {
      if (auto written = out_.write_all(part); !written) {
        return std::unexpected(core::encoded_write_error(written.error(), path_));
      }
    }
    return {};
  }

 private:
  core::BufferedOutput& out_;
  const std::filesystem::path& path_;
};

// The deflate bit stream, least significant bit first, sent as IDAT chunks
// whenever enough bytes gathered.
class DeflateStream {
 public:
  explicit DeflateStream(ChunkWriter& chunks) : chunks_(chunks) { bytes_.reserve(kChunkBytes + 16); }

  void put(std::uint32_t bits, int length) {
    pending_ |= std::uint64_t{bits} << count_;
    count_ += length;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(pending_ >> (8 * i)));
      pending_ >>= 32;
      count_ -= 32;
    }
  }
  void put(Code code) { put(code.bits, code.length); }

  core::Result<void> maybe_send() {
    if (bytes_.size() < kChunkBytes) [[likely]] return {};
    auto sent = chunks_.write("IDAT", bytes_);
    bytes_.clear();
    return sent;
  }

  // Pads to a byte, appends `trailer` and sends the rest.
  core::Result<void> finish(std::span<const std::uint8_t> trailer) {
    while (count_ > 0) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_));
      pending_ >>= 8;
      count_ = std::max(count_ - 8, 0);
    }
    bytes_.insert(bytes_.end(), trailer.begin(), trailer.end());
    return chunks_.write("IDAT", bytes_);
  }

 private:
  ChunkWriter& chunks_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;
  int count_ = 0;
};

void put_match(DeflateStream& stream, std::size_t length, const DistanceCode& distance) {
  const LengthCode& code = kLengthCodes[length];
  stream.put(code.symbol);
  if (code.extra_length != 0) stream.put(code.extra, code.extra_length);
  stream.put(distance.symbol);
  if (distance.extra_length != 0) stream.put(distance.extra, distance.extra_length);
}

}  // namespace

core::Result<void> encode_page_png(core::BufferedOutput& out, std::span<const std::uint8_t> samples,
                                   std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                   const std::filesystem::path& path) {
  const std::size_t row_bytes = std::size_t{width} * channels;
  if ((channels != 1 && channels != 4) || width == 0 || height == 0 || samples.size() / row_bytes != height ||
      samples.size() % row_bytes != 0) {
    return std::unexpected(
        core::error_new(core::ErrorKind::EncodeFailed, "encode output", path, "page pixels do not fill the page"));
  }
  ChunkWriter chunks(out, path);

  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (auto written = out.write_all(kSignature); !written) {
    return std::unexpected(core::encoded_write_error(written.error(), path));
  }
  std::array<std::uint8_t, 13> header{};
  put_be32(header.data(), width);
  put_be32(header.data() + 4, height);
  header[8] = 8;                        // bits a sample
  header[9] = channels == 1 ? 0 : 6;    // grey, or RGB with alpha
  // compression, filter method and interlacing stay 0: deflate, adaptive filtering, none
  QV_TRY(chunks.write("IHDR", header));

  DeflateStream stream(chunks);
  stream.put(0x78, 8);  // zlib header: deflate with a 32 KiB window,
  stream.put(0x01, 8);  // no dictionary, the fastest level's mark
  stream.put(1, 1);     // the one and final block,
  stream.put(1, 2);     // under the fixed codes

  // Distances back in the uncompressed stream, where every row follows its
  // filter-type byte: the pixel to the left, and the same place a row up
  // (only when that is within deflate's window).
  const DistanceCode left = distance_code(channels);
  const bool up_allowed = row_bytes + 1 <= kMaxDistance;
  const DistanceCode up = up_allowed ? distance_code(row_bytes + 1) : DistanceCode{};
  constexpr std::uint8_t kNoFilter = 0;

  std::uint32_t adler = 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = samples.data() + y * row_bytes;
    const std::uint8_t* above = y > 0 && up_allowed ? row - row_bytes : nullptr;
    adler = libdeflate_adler32(adler, &kNoFilter, 1);
    adler = libdeflate_adler32(adler, row, row_bytes);
    stream.put(kLiteralCodes[kNoFilter]);
    // Most rows of a page repeat the one above (paper between the lines):
    // one comparison of the whole row spares one per match.
    const bool repeats_above = above != nullptr && std::memcmp(row, above, row_bytes) == 0;
    std::size_t at = 0;
    while (at < row_bytes) {
      const std::size_t limit = std::min(kMaxMatch, row_bytes - at);
      const std::size_t from_above = repeats_above      ? limit
                                     : above != nullptr ? common_prefix(row + at, above + at, limit)
                                                        : 0;
      const std::size_t from_left =
          from_above < limit && at >= channels ? common_prefix(row + at, row + at - channels, limit) : 0;
      QV_TRY(stream.maybe_send());
      if (std::max(from_above, from_left) >= kMinMatch) {
        const bool take_above = from_above >= from_left;
        const std::size_t length = take_above ? from_above : from_left;
        put_match(stream, length, take_above ? up : left);
        at += length;
      } else {
        stream.put(kLiteralCodes[row[at]]);
        ++at;
      }
    }
  }
  stream.put(kLiteralCodes[256]);  // end of block
  std::array<std::uint8_t, 4> checksum{};
  put_be32(checksum.data(), adler);
  QV_TRY(stream.finish(checksum));
  return chunks.write("IEND", {});
}

}  // namespace quorvanta::ocr
