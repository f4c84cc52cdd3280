// Conversion to sRGB as fit and the backdrop tools run it: the picture is
// decoded to 8-bit RGBA with its embedded profile (not timed), then
// convert_image_colors turns it into sRGB in place, 16 KiB at a time on this
// one thread. Run by compare_colour.sh beside `vips icc_transform`.
//
//   imagetools_colour_bench <picture with an RGB profile>
//
// Prints "<seconds> <megapixels per second>" of the conversion.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "core/imaging/colour_transform.h"
#include "core/imaging/source_decoders.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <picture>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string_view format = bytes.size() > 3 && bytes[0] == 0xFF ? "jpg" : "png";
  auto decoded = core::decode_image_bytes(bytes, format, core::IntakeLimits{}, argv[1]);
  if (!decoded) {
    std::fprintf(stderr, "%s: %s\n", argv[1], decoded.error().detail.c_str());
    return 1;
  }
  if (!decoded->icc) {
    std::fprintf(stderr, "%s: no colour profile\n", argv[1]);
    return 1;
  }
  core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
  const std::span<const std::uint8_t> profile(*decoded->icc);
  const auto start = std::chrono::steady_clock::now();
  const auto converted = core::convert_image_colors(rgba.bytes(), rgba.width, profile, core::new_cancel_flag());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!converted || !*converted) {
    std::fprintf(stderr, "%s: profile not used\n", argv[1]);
    return 1;
  }
  const double megapixels = static_cast<double>(rgba.width) * rgba.height / 1e6;
  std::printf("%.4f %.1f\n", seconds, megapixels / seconds);
  return 0;
}
