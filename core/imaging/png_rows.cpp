#include "core/imaging/png_rows.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "core/imaging/png_filters.h"

namespace quorvanta::core {

namespace {

template <typename T>
using Read = std::expected<T, PngRowsFailure>;

std::unexpected<PngRowsFailure> failure(std::string text) {
  return std::unexpected(PngRowsFailure{std::move(text), std::nullopt});
}

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::uint32_t kLargestChunk = 0x7fffffff;
// An eXIf chunk after the image data is kept up to this size; the orientation
// sits in its first directory.
constexpr std::uint32_t kLargestTrailingExif = 16U << 20;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t crc_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

struct ChunkHead {
  std::uint32_t length = 0;
  std::array<std::uint8_t, 4> type{};
  std::string_view name() const { return {reinterpret_cast<const char*>(type.data()), 4}; }
  bool critical() const { return (type[0] & 0x20) == 0; }
  std::uint32_t type_crc() const { return crc_of(0, type); }
};

// Chunk-level reads of the file, each failure with libpng's words.
class ChunkInput {
 public:
  explicit ChunkInput(EncodedInput& input) : input_(input), block_(kBlockBytes) {}

  Read<void> bytes(std::span<std::uint8_t> dest) {
    auto got = input_.read_full(dest);
    if (!got) return std::unexpected(PngRowsFailure{"reading the PNG file failed", std::move(got).error()});
    if (*got < dest.size()) return failure("truncated PNG file");
    return {};
  }

  Read<ChunkHead> head() {
    std::array<std::uint8_t, 8> raw{};
    if (auto ok = bytes(raw); !ok) return std::unexpected(std::move(ok).error());
    ChunkHead head;
    head.length = be32(raw.data());
    std::copy(raw.begin() + 4, raw.end(), head.type.begin());
    if (head.length > kLargestChunk) return failure("PNG unsigned integer out of range");
    for (const std::uint8_t c : head.type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return failure("invalid chunk type");
    }
    return head;
  }

  // The next `length` bytes, a block at a time, into `sink` (when given) and
  // the running CRC.
  Read<void> data(std::uint32_t length, std::uint32_t* crc, std::vector<std::uint8_t>* sink) {
    while (length > 0) {
      const std::size_t n = std::min<std::size_t>(length, block_.size());
      if (auto ok = bytes({block_.data(), n}); !ok) return ok;
      *crc = crc_of(*crc, {block_.data(), n});
      if (sink != nullptr) sink->insert(sink->end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(n));
      length -= static_cast<std::uint32_t>(n);
    }
    return {};
  }

  // The stored CRC of a chunk; false when it differs from `crc`.
  Read<bool> crc_matches(std::uint32_t crc) {
    std::array<std::uint8_t, 4> raw{};
    if (auto ok = bytes(raw); !ok) return std::unexpected(std::move(ok).error());
    return be32(raw.data()) == crc;
  }

  std::vector<std::uint8_t>& block() { return block_; }

 private:
  EncodedInput& input_;
  std::vector<std::uint8_t> block_;
};

// The compressed bytes of a run of IDAT chunks, a block at a time, every
// chunk's CRC checked at its end.
class IdatStream {
 public:
  IdatStream(ChunkInput& chunks, std::uint32_t first_length)
      : chunks_(chunks), remaining_(first_length), crc_(idat_crc()) {}

  // The next bytes; empty once the run ended (after() then holds the header
  // of the chunk that ended it).
  Read<std::span<const std::uint8_t>> next() {
    while (remaining_ == 0) {
      if (ended_) return std::span<const std::uint8_t>{};
      const Read<bool> sound = chunks_.crc_matches(crc_);
      if (!sound) return std::unexpected(sound.error());
      if (!*sound) return failure("IDAT: CRC error");
      Read<ChunkHead> head = chunks_.head();
      if (!head) return std::unexpected(std::move(head).error());
      if (head->name() != "IDAT") {
        ended_ = true;
        after_ = *head;
        return std::span<const std::uint8_t>{};
      }
      remaining_ = head->length;
      crc_ = idat_crc();
    }
    std::vector<std::uint8_t>& block = chunks_.block();
    const std::size_t n = std::min<std::size_t>(remaining_, block.size());
    if (auto ok = chunks_.bytes({block.data(), n}); !ok) return std::unexpected(std::move(ok).error());
    crc_ = crc_of(crc_, {block.data(), n});
    remaining_ -= static_cast<std::uint32_t>(n);
    return std::span<const std::uint8_t>(block.data(), n);
  }

  // Reads (and checks) what is left of the run without inflating it, as
  // libpng does once every row is complete; the header that ended the run.
  Read<ChunkHead> finish() {
    for (;;) {
      auto piece = next();
      if (!piece) return std::unexpected(std::move(piece).error());
      if (piece->empty()) return after_;
    }
  }

 private:
  static std::uint32_t idat_crc() {
    static constexpr std::array<std::uint8_t, 4> kIdat{'I', 'D', 'A', 'T'};
    return crc_of(0, kIdat);
  }

  ChunkInput& chunks_;
  std::uint32_t remaining_;
  std::uint32_t crc_;
  bool ended_ = false;
  ChunkHead after_;
};

Read<void> check_zlib_header(std::uint8_t cmf, std::uint8_t flg) {
  if ((cmf & 0x0f) != 8) return failure("IDAT: unknown compression method");
  if ((cmf >> 4) > 7) return failure("IDAT: invalid window size");
  if (((std::uint32_t{cmf} << 8) | flg) % 31 != 0) return failure("IDAT: incorrect header check");
  if ((flg & 0x20) != 0) return failure("IDAT: missing LZ dictionary");
  return {};
}

std::string inflate_error_text(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK: return "IDAT: invalid block type";
    case ISAL_INVALID_SYMBOL: return "IDAT: invalid code";
    case ISAL_INVALID_LOOKBACK: return "IDAT: invalid distance too far back";
    default: return "IDAT: invalid compressed data";
  }
}

// Big-endian 16-bit samples into host order.
void samples_to_host(const std::uint8_t* from, std::size_t n, std::uint8_t* to) {
  if constexpr (std::endian::native == std::endian::big) {
    std::memcpy(to, from, n);
  } else {
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      to[i] = from[i + 1];
      to[i + 1] = from[i];
    }
  }
}

// The chunks after the image data, up to and including IEND.
Read<PngTrailer> read_trailer(ChunkInput& chunks, ChunkHead head) {
  PngTrailer trailer;
  for (;;) {
    const std::string_view name = head.name();
    if (head.critical() && name != "IDAT" && name != "IEND") {
      return failure(std::string(name) + (name == "IHDR" || name == "PLTE" ? ": out of place" : ": unknown critical chunk"));
    }
    const bool keep = name == "eXIf" && !trailer.exif && head.length <= kLargestTrailingExif;
    std::vector<std::uint8_t> kept;
    std::uint32_t crc = head.type_crc();
    if (auto ok = chunks.data(head.length, &crc, keep ? &kept : nullptr); !ok) return std::unexpected(ok.error());
    const Read<bool> sound = chunks.crc_matches(crc);
    if (!sound) return std::unexpected(sound.error());
    if (!*sound && head.critical()) return failure(std::string(name) + ": CRC error");
    if (*sound && keep) trailer.exif = std::move(kept);
    if (name == "IEND") return trailer;
    Read<ChunkHead> next = chunks.head();
    if (!next) return std::unexpected(std::move(next).error());
    head = *next;
  }
}

}  // namespace

std::expected<PngTrailer, PngRowsFailure> read_png_rows(EncodedInput& input, std::uint32_t idat_length,
                                                        const PngRowsLayout& layout, std::uint8_t* pixels,
                                                        RowFeed* feed) {
  const std::size_t bpp = std::size_t{layout.channels} * (layout.depth / 8);
  const std::size_t stride = std::size_t{layout.width} * bpp;
  const bool wide = layout.depth == 16;
  ChunkInput chunks(input);
  IdatStream data(chunks, idat_length);
  std::vector<std::uint8_t> line(stride + 1);
  // Restored rows in file order: the row above (zeros above the first) and,
  // for 16-bit samples, the row being restored before it is put in host order.
  std::vector<std::uint8_t> above(stride);
  std::vector<std::uint8_t> restored(wide ? stride : 0);

  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;  // the zlib header is checked here; its checksum is not, as libpng
  std::array<std::uint8_t, 2> zlib_header{};
  std::size_t header_bytes = 0;
  state->next_out = line.data();
  state->avail_out = static_cast<std::uint32_t>(line.size());
  std::uint32_t y = 0;
  while (y < layout.height) {
    // The inflater may hold decoded bytes of input it already took, so it is
    // asked for output before more input is read.
    const std::uint32_t in_before = state->avail_in;
    const std::uint32_t out_before = state->avail_out;
    const int code = isal_inflate(state.get());
    if (code < 0) return failure(inflate_error_text(code));
    if (state->avail_out == 0) {
      make_feed_rows(feed, y + 1);
      std::uint8_t* row = pixels + std::size_t{y} * stride;
      std::uint8_t* target = wide ? restored.data() : row;
      const std::uint8_t* prior = y == 0 || wide ? above.data() : row - stride;
      if (!png_unfilter_row(line[0], line.data() + 1, prior, stride, bpp, target)) {
        return failure("bad adaptive filter value");
      }
      if (wide) {
        samples_to_host(restored.data(), stride, row);
        restored.swap(above);
      }
      ++y;
      publish_rows(feed, y);
      state->next_out = line.data();
      state->avail_out = static_cast<std::uint32_t>(line.size());
      continue;
    }
    if (state->block_state == ISAL_BLOCK_FINISH) return failure("Not enough image data");
    if (state->avail_in > 0) {
      if (state->avail_in == in_before && state->avail_out == out_before) {
        return failure("IDAT: invalid compressed data");
      }
      continue;
    }
    auto piece = data.next();
    if (!piece) return std::unexpected(std::move(piece).error());
    if (piece->empty()) return failure("Not enough image data");
    std::size_t skip = 0;
    while (header_bytes < 2 && skip < piece->size()) zlib_header[header_bytes++] = (*piece)[skip++];
    if (header_bytes == 2 && skip > 0) {
      if (auto ok = check_zlib_header(zlib_header[0], zlib_header[1]); !ok) return std::unexpected(ok.error());
    }
    state->next_in = const_cast<std::uint8_t*>(piece->data() + skip);
    state->avail_in = static_cast<std::uint32_t>(piece->size() - skip);
  }
  Read<ChunkHead> after = data.finish();
  if (!after) return std::unexpected(std::move(after).error());
  return read_trailer(chunks, *after);
}

}  // namespace quorvanta::core
