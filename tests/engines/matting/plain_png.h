// A black 8-bit RGB PNG of any size, built with zlib alone, for pictures
// our own encoders refuse to write (sides above 16384). Header-only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace quorvanta::testing {

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length field counts the data alone, while the CRC covers the type as well, so `start` is
// taken after the length has been written. `type` must hold at least four characters.
inline void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

inline std::vector<std::uint8_t> plain_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // Bit depth 8 and colour type 2 (RGB), then the default compression, filter and no interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  // A row is a filter byte, 0 for none, then three bytes a pixel.
  const std::vector<std::uint8_t> raw((std::size_t{width} * 3 + 1) * height, 0);
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
  // compress() reads this as the capacity and overwrites it with the packed length.
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace quorvanta::testing
