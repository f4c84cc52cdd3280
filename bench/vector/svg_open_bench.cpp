// The checked open of SVG files (every safety check, embedded images decoded,
// the model built and checked) and the preview pixels of a traced SVG.
//   vector_svg_open_bench generate DIR
//       writes paths.svg (about 20 MB of filled paths) and images.svg (200
//       embedded 256 x 256 PNGs as data: URLs)
//   vector_svg_open_bench open CALLER_BUDGET_BYTES RUNS FILE
//   vector_svg_open_bench preview WIDTH HEIGHT RUNS FILE
//       print the best seconds over RUNS runs
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engines/vector/svg/driver.h"
#include "engines/vector/svg/traced.h"

namespace {

using namespace quorvanta::vector::svg;
using Clock = std::chrono::steady_clock;

// Each generator starts its own copy at seed 1, so one document's numbers don't depend on
// another's. The result is below mod and also never above 65,535, as only the upper 16 bits of the
// state are used. mod must not be zero.
struct Lcg {
  unsigned seed = 1;
  unsigned next(unsigned mod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % mod;
  }
};

// Appends the most significant byte first, as PNG requires for its integers: 256 becomes the bytes
// 0, 0, 1, 0.
void put_be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because a chunk's checksum covers its type and data but not
  // its length.
  const std::size_t start = out.size();
  out += type;
  out += data;
  // The checksum is computed before put_be32 appends to the string, so the pointer into it is
  // still valid when crc32 reads it.
  put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                                 static_cast<uInt>(out.size() - start))));
}

// A 256 x 256 RGB gradient PNG whose colours depend on `seed`.
std::string gradient_png(unsigned seed) {
  std::string raw;
  for (unsigned y = 0; y < 256; ++y) {
    // Every PNG row starts with a filter byte, and 0 means unfiltered. The raw data is thus 256 *
    // (1 + 256 * 3) = 196,864 bytes.
    raw.push_back(0);
    for (unsigned x = 0; x < 256; ++x) {
      // The cast keeps the low 8 bits, so the gradient wraps around: x = 100 with seed 200 gives
      // 300, stored as 44.
      raw.push_back(static_cast<char>(x + seed));
      raw.push_back(static_cast<char>(y * 3 + seed));
      raw.push_back(static_cast<char>((x ^ y) + seed * 7));
    }
  }
  // compressBound gives the worst-case size for the buffer. compress then overwrites size with the
  // length really used, and the string is cut to it, so no padding reaches the IDAT chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, 256);
  put_be32(ihdr, 256);
  // The explicit length is needed because the literal contains zero bytes, at which a plain C
  // string would end. After width and height come 8 bits per channel and colour type 2 (RGB),
  // making the 13 bytes of an IHDR.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Written as i + 2 < size rather than i < size - 2, which would wrap around for inputs shorter
  // than two bytes. One or two bytes can remain for the padded cases below.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One byte left gives two characters and two padding signs: "M" becomes "TQ==". Two bytes left
  // give three characters and one sign: "Ma" becomes "TWE=".
  if (i + 1 == bytes.size()) {
    const unsigned v = b(i) << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = b(i) << 16 | b(i + 1) << 8;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

constexpr std::string_view kHeader =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">\n";

std::string paths_document() {
  std::string s(kHeader);
  Lcg r;
  while (s.size() < 20'000'000) {
    // Both start coordinates lie between 20 and 1979. near moves them by -15 to +14.9, so the
    // points stay between 5.0 and 1993.9, inside the view box, and the unsigned subtraction cannot
    // drop below zero.
    const unsigned x = 20 + r.next(1960), y = 20 + r.next(1960);
    const auto near = [&](unsigned c) { return fmt::format("{}.{}", c - 15 + r.next(30), r.next(10)); };
    s += fmt::format("<path fill=\"#{:06x}\" d=\"M{} {}", r.next(0xFFFFFF), x, y);
    for (int i = 0; i < 12; ++i) s += fmt::format(" L{} {}", near(x), near(y));
    for (int i = 0; i < 4; ++i) s += fmt::format(" C{} {} {} {} {} {}", near(x), near(y), near(x), near(y), near(x), near(y));
    s += " Z\"/>\n";
  }
  return s + "</svg>\n";
}

// Places the images in 20 columns and 10 rows, 100 units apart: image 37 is at (1700, 100). The
// index is also the gradient's seed, and as it stays below 256, no two images have the same
// pixels.
std::string images_document() {
  std::string s(kHeader);
  for (unsigned i = 0; i < 200; ++i) {
    s += fmt::format("<image x=\"{}\" y=\"{}\" width=\"100\" height=\"100\" href=\"data:image/png;base64,{}\"/>\n",
                     i % 20 * 100, i / 20 * 100, base64(gradient_png(i)));
  }
  return s + "</svg>\n";
}

// Returns the whole file as bytes, or an empty vector if it can't be opened.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Calls run the given number of times and returns the shortest time in seconds. run reports
// success as a bool and prints its own error, since a false ends the whole process with code 1.
// Whatever run creates locally is destroyed before the clock is read, so that cost is counted too.
template <class F>
double best_of(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!run()) std::exit(1);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) {
    const std::filesystem::path dir = argv[2];
    std::ofstream(dir / "paths.svg") << paths_document();
    std::ofstream(dir / "images.svg") << images_document();
    return 0;
  }
  // A default-constructed Result<void> holds success, so this check never asks the work to stop.
  const SvgJobCheck check = [] { return quorvanta::core::Result<void>{}; };
  if (mode == "open" && argc == 5) {
    // Read once before the timing, so the figure leaves out disk access.
    const auto bytes = read_file(argv[4]);
    const std::uint64_t budget = std::strtoull(argv[2], nullptr, 10);
    fmt::print("{:.3f}\n", best_of(std::atoi(argv[3]), [&] {
                 auto tree = open_svg_safely(bytes, argv[4], budget, false, check);
                 if (!tree) fmt::print(stderr, "{}\n", tree.error().detail);
                 return tree.has_value();
               }));
    return 0;
  }
  if (mode == "preview" && argc == 6) {
    // One request serves all runs. Its target has the size of the canvas, so the drawing is aimed
    // at the full WIDTH x HEIGHT area.
    PreviewRenderRequest request;
    request.bytes = read_file(argv[5]);
    request.source = argv[5];
    request.job_check = check;
    request.canvas_width = static_cast<std::uint32_t>(std::atoi(argv[2]));
    request.canvas_height = static_cast<std::uint32_t>(std::atoi(argv[3]));
    request.target_width = static_cast<float>(request.canvas_width);
    request.target_height = static_cast<float>(request.canvas_height);
    fmt::print("{:.3f}\n", best_of(std::atoi(argv[4]), [&] {
                 auto pixels = render_svg_preview_pixels(request);
                 if (!pixels) fmt::print(stderr, "{}\n", pixels.error().detail);
                 return pixels.has_value();
               }));
    return 0;
  }
  fmt::print(stderr, "usage: see the comment at the top of svg_open_bench.cpp\n");
  return 2;
}
