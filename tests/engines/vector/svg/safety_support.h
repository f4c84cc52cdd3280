// Small raster and data-URL fixtures for the SVG safety tests, built here
// byte by byte: PNGs of any size (zlib-compressed rows), a 1 x 1 GIF and the
// leading bytes of other raster formats.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::vector::svg::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

// A grey PNG whose header says width x height; its image data holds
// `data_rows` rows of `data_width` pixels (the header's size by default), so
// data of another size makes a damaged file. `header_only` leaves a token
// image data chunk that is never reached.
inline Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 128,
                      std::uint32_t data_width = 0, std::uint32_t data_rows = 0, bool header_only = false) {
  if (data_width == 0) data_width = width;
  if (data_rows == 0) data_rows = height;
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
  put_chunk(out, "IHDR", ihdr);
  Bytes raw;
  if (!header_only) {
    raw.reserve(static_cast<std::size_t>(data_width + 1) * data_rows);
    for (std::uint32_t y = 0; y < data_rows; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), data_width, grey);
    }
  } else {
    raw = {0};
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

// One white pixel.
inline Bytes make_gif() {
  return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
          0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
}

inline std::string base64(const Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

inline std::string data_url(std::string_view media, const Bytes& bytes) {
  return "data:" + std::string(media) + ";base64," + base64(bytes);
}

inline Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace quorvanta::vector::svg::testing
