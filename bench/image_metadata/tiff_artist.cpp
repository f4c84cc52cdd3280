// Sets the artist of a TIFF file the way the image-metadata engine's block
// rewrite does it, writing the result to a new file; the benchmark script
// times it beside exiv2 and exiftool.
//   image_metadata_tiff_artist IN.tif OUT.tif ARTIST
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engines/image_metadata/stores/exif.h"

int main(int argc, char** argv) {
  using namespace quorvanta::engines::image_metadata;
  if (argc != 4) {
    std::fprintf(stderr, "usage: image_metadata_tiff_artist IN OUT ARTIST\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto block = quorvanta::core::parse_exif_block(bytes, argv[1]);
  if (!block) {
    std::fprintf(stderr, "%s\n", block.error().detail.c_str());
    return 1;
  }
  quorvanta::core::MetadataEdits edits;
  edits.set["artist"] = argv[3];
  const auto out = rewrite_exif_block(*block, edits, true);
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().detail.c_str());
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary).write(out->data(), static_cast<std::streamsize>(out->size()));
  return 0;
}
