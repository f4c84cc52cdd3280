// Bytes 0..7 pick the settings and the size (1..48 × 1..48); the rest are the
// pixels, repeated to fill the image. Few distinct bytes give flat patches.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engines/vector/trace/tracer.h"

namespace trace = quorvanta::vector::trace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight setting bytes need at least one pixel byte after them: at size 8 the fill below would
  // take a remainder by zero.
  if (size < 9) return 0;
  trace::TraceSettings s;
  s.color_mode = (data[0] & 1) ? trace::ColorMode::Binary : trace::ColorMode::Color;
  s.hierarchical = (data[0] & 2) ? trace::Hierarchical::Cutout : trace::Hierarchical::Stacked;
  s.mode = static_cast<trace::PathMode>((data[0] >> 2) % 3);
  s.filter_speckle = data[1] % 12;
  s.color_precision = 1 + data[2] % 8;
  s.layer_difference = data[3];
  s.corner_threshold = data[4] % 181;
  // The product is an int and does not wrap at 256: a byte of 200 gives a corner threshold of 19
  // and a splice threshold of 1400 % 181 = 133.
  s.splice_threshold = (data[4] * 7) % 181;
  // Ranges from 3.5 to 10.0, as the remainder is at most 65.
  s.length_threshold = 3.5 + (data[5] % 66) / 10.0;
  s.max_iterations = 1 + data[5] % 30;
  s.path_precision = data[0] >> 5;
  const std::uint32_t w = 1 + data[6] % 48, h = 1 + data[7] % 48;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = data[8 + i % (size - 8)];
  auto tracer = trace::configure(s);
  if (!tracer) std::abort();  // every setting above is in range
  std::atomic<bool> stop{false};
  auto layers = trace::trace_layers(*tracer, rgba, w, h, stop, {});
  // Tracing may refuse an input, but once it has given layers, fitting them must succeed.
  if (!layers) return 0;
  auto paths = trace::fit_paths(*layers, s, stop, {});
  if (!paths) std::abort();
  for (const auto& p : *paths) {
    for (const auto& o : p.outlines) {
      for (const auto& seg : o.segments) {
        for (const auto& pt : {seg.c1, seg.c2, seg.end}) {
          // Written as a negated conjunction so that a NaN coordinate, for which every comparison
          // is false, aborts too.
          if (!(pt.x >= 0 && pt.y >= 0 && pt.x <= w && pt.y <= h)) std::abort();
        }
      }
    }
    if (trace::one_path_document(p, w, h).empty()) std::abort();
  }
  return 0;
}
