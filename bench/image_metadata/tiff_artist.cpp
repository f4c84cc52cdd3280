// Sets the artist of a TIFF file the way the image-metadata engine's block
// rewrite does it, writing the result to a new file; the benchmark script
// times it beside exiv2 and exiftool.
//   image_metadata_tiff_artist IN.tif OUT.tif ARTIST
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engines/image_metadata/stores/exif.h"

int main(int argc, char** argv) {
  using namespace quorvanta::engines::image_metadata;
  if (argc != 4) {
    std::fprintf(stderr, "usage: image_metadata_tiff_artist IN OUT ARTIST\n");
    return 2;
  }
  // Read and write in large pieces, as the engine's source reader and the
  // output staging do.
  const int in = ::open(argv[1], O_RDONLY);
  struct stat status {};
  if (in < 0 || ::fstat(in, &status) != 0) return 1;
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t got = ::read(in, bytes.data() + at, bytes.size() - at);
    if (got <= 0) return 1;
    at += static_cast<std::size_t>(got);
  }
  ::close(in);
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
  const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return 1;
  for (std::size_t at = 0; at < out->size();) {
    const ssize_t put = ::write(fd, out->data() + at, out->size() - at);
    if (put <= 0) return 1;
    at += static_cast<std::size_t>(put);
  }
  return ::close(fd) == 0 ? 0 : 1;
}
