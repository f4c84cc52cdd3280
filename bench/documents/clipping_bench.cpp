// Reads one text clipping file, parses its property list and chooses its
// plain-text payload, as the clipping conversions do; prints the payload's
// size. The comparison script times it beside Python's plistlib.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engines/documents/text_clipping_reader.h"

int main(int argc, char** argv) {
  using namespace quorvanta::engines::documents;
  if (argc != 2) {
    std::fputs("usage: clipping_bench <file.textClipping>\n", stderr);
    return 2;
  }
  std::string bytes(std::filesystem::file_size(argv[1]), '\0');
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) return 1;
  std::fclose(in);
  auto flavours = parse_clipping_plist(bytes, argv[1]);
  if (!flavours) {
    std::fprintf(stderr, "%s\n", flavours.error().detail.c_str());
    return 1;
  }
  const auto payload = clipping_text_or_error(std::move(*flavours), false, argv[1]);
  if (!payload) {
    std::fprintf(stderr, "%s\n", payload.error().detail.c_str());
    return 1;
  }
  std::printf("%s %zu\n", payload->format.c_str(), payload->bytes.size());
  return 0;
}
