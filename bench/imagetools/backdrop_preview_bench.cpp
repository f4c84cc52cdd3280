// The backdrop editor's preview as the editor runs it: decode two PNG
// previews to RGBA 8-bit, then preview_backdrop with spacing 100, shadow 100
// and a picture background at blur 100. Run by compare_backdrop.sh beside
// vips gaussblur.
//
//   imagetools_backdrop_preview_bench <photo.png> <background.png>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/imaging/source_decoders.h"
#include "engines/imagetools/backdrop.h"

namespace {

quorvanta::core::PixelImage load(const char* name) {
  using namespace quorvanta;
  std::ifstream in(name, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto decoded = core::decode_image_bytes(bytes, "png", core::IntakeLimits{}, name);
  if (!decoded) {
    std::fprintf(stderr, "%s: %s\n", name, decoded.error().detail.c_str());
    std::exit(1);
  }
  return core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <photo.png> <background.png>\n", argv[0]);
    return 2;
  }
  const core::PixelImage photo = load(argv[1]);
  const core::PixelImage background = load(argv[2]);
  engines::imagetools::BackdropParams params;
  params.mode = "image";
  params.spacing = 100;
  params.shadow = 100;
  params.blur = 100;
  const auto preview = engines::imagetools::preview_backdrop(photo, photo.width, photo.height, background, params,
                                                             core::new_cancel_flag());
  if (!preview) {
    std::fprintf(stderr, "%s\n", preview.error().detail.c_str());
    return 1;
  }
  std::printf("%u x %u\n", preview->width, preview->height);
  return 0;
}
