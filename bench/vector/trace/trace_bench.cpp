// vector_trace_bench IN.png OUT.svg [key=value ...]
//   Traces a PNG with the colour tracer and writes the SVG document the way
//   raster tracing assembles it (the svg tag with the size and view box, the
//   paths, "</svg>"). Keys and values are the trace settings' names
//   (color_mode=binary, hierarchical=cutout, mode=polygon, filter_speckle=10,
//   ...); absent keys keep the defaults. Prints the trace time in seconds.
// vector_trace_bench --fixture poster|drawing|photo|pixel_art W H OUT.pam
//   Draws one of the test fixtures at W x H (pixel art is always 16 x 16).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/imaging/source_decoders.h"
#include "engines/vector/trace/tracer.h"
#include "tests/engines/vector/trace/fixtures.h"

namespace trace = quorvanta::vector::trace;
namespace core = quorvanta::core;

namespace {

// Answers 2 so that callers can write `return usage()`: 2 is the exit code for a bad command line,
// 1 the one for work that failed.
int usage() {
  std::fprintf(stderr,
               "usage: vector_trace_bench IN.png OUT.svg [key=value ...]\n"
               "       vector_trace_bench --fixture poster|drawing|photo|pixel_art W H OUT.pam\n");
  return 2;
}

// Sets the one field that `key` names and answers false for an unknown key. The three enum keys
// accept any value: a word that is not tested for picks the last choice, so mode=polygon gives
// Polygon, mode=pixels gives Pixels and every other word gives Spline.
bool apply(trace::TraceSettings& s, const std::string& key, const std::string& value) {
  try {
    if (key == "color_mode") s.color_mode = value == "binary" ? trace::ColorMode::Binary : trace::ColorMode::Color;
    else if (key == "hierarchical") s.hierarchical = value == "cutout" ? trace::Hierarchical::Cutout : trace::Hierarchical::Stacked;
    else if (key == "mode") s.mode = value == "polygon" ? trace::PathMode::Polygon : value == "pixels" ? trace::PathMode::Pixels : trace::PathMode::Spline;
    else if (key == "filter_speckle") s.filter_speckle = std::stoull(value);
    else if (key == "color_precision") s.color_precision = std::stoi(value);
    else if (key == "layer_difference") s.layer_difference = std::stoi(value);
    else if (key == "corner_threshold") s.corner_threshold = std::stoi(value);
    else if (key == "length_threshold") s.length_threshold = std::stod(value);
    else if (key == "splice_threshold") s.splice_threshold = std::stoi(value);
    else if (key == "max_iterations") s.max_iterations = std::stoull(value);
    else if (key == "path_precision") s.path_precision = static_cast<std::uint32_t>(std::stoul(value));
    else return false;
  } catch (const std::exception&) {
    // The std::sto* calls throw on text that is not a number and on values out of range. Both end
    // here, so the caller treats a bad number like an unknown key.
    return false;
  }
  return true;
}

int fixture(const std::string& kind, std::uint32_t w, std::uint32_t h, const std::string& out) {
  trace::testing::Image img = kind == "poster"    ? trace::testing::poster(w, h)
                              : kind == "drawing" ? trace::testing::drawing(w, h)
                              : kind == "photo"   ? trace::testing::photo(w, h)
                              : kind == "pixel_art" ? trace::testing::pixel_art()
                                                    : trace::testing::Image(0, 0);
  // An unknown kind became the 0 x 0 image above, so a zero width is what marks it.
  if (img.width == 0) return usage();
  std::ofstream file(out, std::ios::binary);
  // A PAM header with depth 4 and maximum 255 means one byte per channel in RGBA order, so the
  // pixel buffer can follow it unconverted. The size comes from the image rather than from the
  // arguments because pixel_art ignores W and H.
  file << fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", img.width, img.height);
  file.write(reinterpret_cast<const char*>(img.rgba.data()), static_cast<std::streamsize>(img.rgba.size()));
  return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Fixture mode needs exactly six arguments, counting the program name. A trace with three
  // settings also has six, so the flag itself has to be compared too.
  if (argc == 6 && std::string(argv[1]) == "--fixture") {
    return fixture(argv[2], static_cast<std::uint32_t>(std::stoul(argv[3])),
                   static_cast<std::uint32_t>(std::stoul(argv[4])), argv[5]);
  }
  if (argc < 3) return usage();
  trace::TraceSettings settings;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    // The split is at the first '=': "mode=polygon" has eq = 4, giving the key "mode" and the
    // value "polygon". The npos test must come first, because eq + 1 would otherwise wrap round to
    // 0.
    if (eq == std::string::npos || !apply(settings, arg.substr(0, eq), arg.substr(eq + 1))) {
      std::fprintf(stderr, "unknown setting: %s\n", argv[i]);
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so tellg() is the file size. If the open failed, the buffer
  // stays empty, and the seek and read below do nothing on the failed stream.
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto decoded = core::decode_image_bytes(bytes, "png", core::IntakeLimits{}, argv[1]);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().detail.c_str());
    return 1;
  }
  // The tracer is handed four bytes per pixel whatever layout the decoder produced.
  const core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
  const std::uint32_t w = rgba.width, h = rgba.height;

  // The clock starts after reading, decoding and layout conversion, so those are not part of the
  // printed time; configuring the tracer is.
  const auto start = std::chrono::steady_clock::now();
  // Both stages take this flag by name, but nothing here sets it, so the run is not stopped early.
  std::atomic<bool> stop{false};
  auto tracer = trace::configure(settings);
  if (!tracer) {
    std::fprintf(stderr, "%s\n", tracer.error().detail.c_str());
    return 1;
  }
  auto layers = trace::trace_layers(*tracer, rgba.bytes(), w, h, stop, {});
  if (!layers) {
    std::fprintf(stderr, "%s\n", layers.error().detail.c_str());
    return 1;
  }
  // The same settings object configured the tracer above, so layers and paths are made under one
  // set of values.
  auto paths = trace::fit_paths(*layers, settings, stop, {});
  if (!paths) {
    std::fprintf(stderr, "%s\n", paths.error().detail.c_str());
    return 1;
  }
  std::string svg = fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n", w, h);
  for (const auto& path : *paths) {
    // Each path comes back as a complete SVG document, of which only the content between the
    // opening tag and "</svg>" is kept. Looking for "<svg " first keeps the '>' of anything before
    // that tag from being taken for its end. For `<svg a="1"><path/></svg>`, gt is 10 and close is
    // 18, so the 7 characters of `<path/>` are appended.
    const std::string doc = trace::one_path_document(path, w, h);
    const auto open = doc.find("<svg ");
    const auto gt = doc.find('>', open);
    const auto close = doc.find("</svg>", gt);
    svg.append(doc, gt + 1, close - gt - 1);
  }
  svg += "</svg>\n";
  // Taken before the file is opened, so the time covers assembling the document but not writing
  // it.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ofstream(argv[2], std::ios::binary) << svg;
  std::printf("trace_seconds=%.3f paths=%zu bytes=%zu\n", seconds, paths->size(), svg.size());
  return 0;
}
