// PNG files that carry only a header: signature, IHDR, an empty IDAT and
// IEND, with real CRCs, for tests that need a picture's size without pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvanta::testing {

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

inline void put_png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// `filler` bytes of an ancillary chunk sit between IHDR and IDAT.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height, std::size_t filler = 0) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  put_png_chunk(out, "IHDR", ihdr);
  if (filler > 0) put_png_chunk(out, "zzZz", std::string(filler, 'f'));
  put_png_chunk(out, "IDAT", "");
  put_png_chunk(out, "IEND", "");
  return out;
}

}  // namespace quorvanta::testing
