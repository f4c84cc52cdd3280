// QR codes and barcodes in a picture, read with ZXing-C++: every code's text
// and its whole-pixel box, in reading order (top to bottom, then left to
// right by the box's corner).
//
// Thread-safety: pure function; ZXing keeps no state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/imaging/pixel_image.h"

namespace quorvanta::engines::vision {

struct FoundCode {
  std::string text;
  bool qr = false;  // a QR or Micro QR code; otherwise another barcode
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 1;  // at least 1, inside the picture
  std::uint32_t height = 1;
};

// At most this many codes are read from one picture.
inline constexpr std::uint8_t kMaxCodes = 64;

// `rgba` is an 8-bit RGBA picture; any other layout finds nothing.
std::vector<FoundCode> read_codes(const core::PixelImage& rgba);

}  // namespace quorvanta::engines::vision
