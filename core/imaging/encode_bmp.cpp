// Our own BMP writer. Layout: the 14-byte file header, then
//   L8:    BITMAPINFOHEADER (40 bytes), 8 bits per pixel, a 256-entry grey palette;
//   Rgb8:  BITMAPINFOHEADER, 24 bits per pixel (B, G, R);
//   Rgba8: BITMAPV4HEADER (108 bytes), 32 bits per pixel, BI_BITFIELDS with the
//          masks R 0x00FF0000, G 0x0000FF00, B 0x000000FF, A 0xFF000000.
// Rows bottom-up, each padded to a multiple of four bytes; 2835 pixels per metre
// (72 dpi). BMP carries no ICC profile here.
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kPixelsPerMetre = 2835;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Result<IccOutcome> encode_bmp(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                              const std::filesystem::path& path) {
  const auto fail = [&](CodecError error) {
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  };
  std::uint32_t bits = 0;
  switch (image.layout) {
    case PixelLayout::L8: bits = 8; break;
    case PixelLayout::Rgb8: bits = 24; break;
    case PixelLayout::Rgba8: bits = 32; break;
    default: return fail({CodecErrorClass::Other, "BMP takes 8-bit grey, RGB or RGBA pixels", {}});
  }
  const bool rgba = bits == 32;
  const std::uint32_t header = rgba ? kV4HeaderSize : kInfoHeaderSize;
  const std::uint32_t palette = bits == 8 ? 256 * 4 : 0;
  const std::uint64_t row_bytes = (std::uint64_t{image.width} * bits / 8 + 3) / 4 * 4;
  const std::uint64_t data_bytes = row_bytes * image.height;
  const std::uint64_t offset = kFileHeaderSize + header + palette;
  if (offset + data_bytes > std::numeric_limits<std::uint32_t>::max() ||
      image.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      image.height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return fail({CodecErrorClass::Limits, "image too large for BMP", {}});
  }

  std::vector<std::uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  put32(head, static_cast<std::uint32_t>(offset + data_bytes));
  put32(head, 0);
  put32(head, static_cast<std::uint32_t>(offset));
  put32(head, header);
  put32(head, image.width);
  put32(head, image.height);  // positive: rows bottom-up
  put16(head, 1);
  put16(head, static_cast<std::uint16_t>(bits));
  put32(head, rgba ? 3 : 0);  // BI_BITFIELDS or BI_RGB
  put32(head, static_cast<std::uint32_t>(data_bytes));
  put32(head, kPixelsPerMetre);
  put32(head, kPixelsPerMetre);
  put32(head, bits == 8 ? 256 : 0);
  put32(head, 0);
  if (rgba) {
    put32(head, 0x00FF0000);
    put32(head, 0x0000FF00);
    put32(head, 0x000000FF);
    put32(head, 0xFF000000);
    put32(head, 0x73524742);  // LCS_sRGB
    head.resize(kFileHeaderSize + kV4HeaderSize);  // end points and gamma stay zero
  }
  for (std::uint32_t i = 0; i < palette / 4; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    head.insert(head.end(), {v, v, v, 0});
  }
  const auto io_fail = [&](IoError io) {
    return fail({CodecErrorClass::Io, "writing the encoded image failed", std::move(io)});
  };
  if (auto ok = out.write_all(head); !ok) {
    return io_fail(std::move(ok).error());
  }

  const std::uint32_t channels = bits / 8;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes), 0);
  const std::uint8_t* pixels = image.bytes().data();
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* src = pixels + std::size_t{y} * image.width * channels;
    if (channels == 1) {
      std::memcpy(row.data(), src, image.width);
    } else {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::uint8_t* p = src + std::size_t{x} * channels;
        std::uint8_t* d = row.data() + std::size_t{x} * channels;
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        if (rgba) d[3] = p[3];
      }
    }
    if (auto ok = out.write_all(row); !ok) {
      return io_fail(std::move(ok).error());
    }
  }
  return icc_lost(icc);
}

}  // namespace quorvanta::core
