/*
 * Runs ZXing over the raw pixels and turns each valid result into a box with whole-pixel sides,
 * then sorts the boxes. An unusable layout or an empty picture gives an empty list, not an error.
 */
#include "engines/vision/code_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <tuple>

namespace quorvanta::engines::vision {

std::vector<FoundCode> read_codes(const core::PixelImage& rgba) {
  std::vector<FoundCode> found;
  if (rgba.layout != core::PixelLayout::Rgba8 || rgba.width == 0 || rgba.height == 0) return found;
  // The view borrows the pixels, so the picture must outlive the read. RGBX tells ZXing to skip
  // the fourth byte: alpha plays no part.
  const ZXing::ImageView view(rgba.bytes().data(), static_cast<int>(rgba.width), static_cast<int>(rgba.height),
                              ZXing::ImageFormat::RGBX);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Any);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setTryDownscale(true);
  hints.setMaxNumberOfSymbols(kMaxCodes);
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
    if (!result.isValid()) continue;
    const ZXing::Position& corners = result.position();
    int left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const auto& p : corners) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    const int w = static_cast<int>(rgba.width);
    const int h = static_cast<int>(rgba.height);
    // The corners may lie outside the picture, and the right and bottom ones are inclusive, hence
    // the + 1. In a 100-pixel-wide picture, corners from -3 to 40 give left 0, right 41 and width
    // 41; a corner at 120 gives left 99, right 100 and width 1.
    left = std::clamp(left, 0, w - 1);
    top = std::clamp(top, 0, h - 1);
    right = std::clamp(right + 1, left + 1, w);
    bottom = std::clamp(bottom + 1, top + 1, h);
    const bool qr = result.format() == ZXing::BarcodeFormat::QRCode ||
                    result.format() == ZXing::BarcodeFormat::MicroQRCode;
    found.push_back({result.text(), qr, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                     static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundCode& a, const FoundCode& b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
  });
  return found;
}

}  // namespace quorvanta::engines::vision
