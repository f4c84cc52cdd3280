// BMP read-back: our own reader for the uncompressed forms (1, 4, 8, 16, 24
// and 32 bits, BI_RGB and BI_BITFIELDS); every row of pixel data must be there.
#include <array>
#include <limits>
#include <vector>

#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {

// Each byte is widened before its shift, so a high top byte cannot overflow a signed int. Reading
// byte by byte also works at any alignment and on any host byte order.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

CodecError invalid(std::string text) { return {CodecErrorClass::Other, std::move(text), {}}; }

// An Error carried by the source is passed on in class Io; any other read failure is reported as
// truncated data.
std::expected<void, CodecError> read_exact(BufferedSource& source, std::span<std::uint8_t> dest) {
  auto got = source.read_exact(dest);
  if (!got) {
    if (error_in_io_error(got.error())) {
      return std::unexpected(CodecError{CodecErrorClass::Io, got.error().message(), got.error()});
    }
    return std::unexpected(invalid("truncated BMP data"));
  }
  return {};
}

}  // namespace

DecodeOutcome decode_bmp_output(BufferedSource& source, const ValidationLimits& limits,
                                DecodeScope scope) {
  std::array<std::uint8_t, 18> head{};
  if (auto ok = read_exact(source, head); !ok) return std::unexpected(ok.error());
  if (head[0] != 'B' || head[1] != 'M') return std::unexpected(invalid("not a BMP file"));
  const std::uint32_t data_offset = le32(&head[10]);
  const std::uint32_t header_size = le32(&head[14]);
  // The fixed list of sizes also keeps header_size - 4 from wrapping and bounds the buffer made
  // from it.
  if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 &&
      header_size != 108 && header_size != 124) {
    return std::unexpected(CodecError{CodecErrorClass::Unsupported, "unsupported BMP header", {}});
  }
  // The size field was read with the head, so indexes into info are 4 lower than offsets in the
  // header: the width at header offset 4 is info[0].
  std::vector<std::uint8_t> info(header_size - 4);
  if (auto ok = read_exact(source, info); !ok) return std::unexpected(ok.error());
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
  // The 12-byte header has 16-bit sides and no compression field, so compression stays 0.
  if (header_size == 12) {
    width = le16(&info[0]);
    height = le16(&info[2]);
    bits = le16(&info[6]);
  } else {
    width = static_cast<std::int32_t>(le32(&info[0]));
    height = static_cast<std::int32_t>(le32(&info[4]));
    bits = le16(&info[10]);
    compression = le32(&info[12]);
  }
  if (width <= 0 || height == 0) return std::unexpected(invalid("invalid BMP dimensions"));
  // A negative height marks rows stored top to bottom. The 64-bit type lets even the lowest 32-bit
  // value be negated.
  if (height < 0) height = -height;
  if (compression != 0 && compression != 3 && compression != 6) {
    return std::unexpected(CodecError{CodecErrorClass::Unsupported, "unsupported BMP compression", {}});
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected(invalid("invalid BMP bit count"));
  }
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  // This scope returns before the limits are applied, while Header returns only after they pass.
  if (scope == DecodeScope::Dimensions) {
    return DecodedDimensions{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  }
  if (auto limit = check_decode_limits(w, h, w * h * 4, limits)) {
    return std::unexpected(std::move(*limit));
  }
  if (scope == DecodeScope::Header) {
    return DecodedDimensions{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  }
  // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
  // 8 words, so 32 bytes.
  const std::uint64_t row_bytes = (w * bits + 31) / 32 * 4;
  if (row_bytes > limits.max_alloc - w * h * 4) {
    return std::unexpected(CodecError{CodecErrorClass::Limits, "Insufficient memory", {}});
  }
  // Seeking to the stated offset passes over any masks and palette, which a presence check does
  // not need.
  auto moved = source.seek(SeekFrom::Start, data_offset);
  if (!moved) {
    if (error_in_io_error(moved.error())) {
      return std::unexpected(CodecError{CodecErrorClass::Io, moved.error().message(), moved.error()});
    }
    return std::unexpected(invalid("BMP pixel data lies outside the file"));
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  // The same buffer takes each row in turn, since the bytes only have to exist; a missing part of
  // the last row fails as well.
  for (std::uint64_t y = 0; y < h; ++y) {
    if (auto ok = read_exact(source, row); !ok) return std::unexpected(ok.error());
  }
  return DecodedDimensions{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace quorvanta::core
