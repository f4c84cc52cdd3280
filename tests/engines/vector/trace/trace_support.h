// Helpers of the tracer tests: a full trace, the assembled SVG and a
// winding-number rasteriser for straight outlines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/vector/trace/tracer.h"
#include "fixtures.h"

namespace quorvanta::vector::trace::testing {

struct Traced {
  std::vector<TracedPath> paths;
  std::string svg;
};

inline TraceSettings settings_for(PathMode mode, ColorMode color = ColorMode::Color) {
  TraceSettings s;
  s.mode = mode;
  s.color_mode = color;
  // Pixels mode is used to check single pixels, which the speckle filter would merge away.
  if (mode == PathMode::Pixels) s.filter_speckle = 0;
  return s;
}

// The SVG the way the tracing driver assembles it.
inline std::string assemble(const std::vector<TracedPath>& paths, std::uint32_t w, std::uint32_t h) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">\n";
  for (const TracedPath& p : paths) {
    // Each path comes as a complete document of its own. What lies between the end of its svg
    // start tag and the closing tag is copied, so the number formatting is that of
    // one_path_document and is not repeated here.
    const std::string doc = one_path_document(p, w, h);
    const std::size_t open = doc.find("<svg ");
    const std::size_t gt = doc.find('>', open);
    const std::size_t close = doc.find("</svg>", gt);
    svg += doc.substr(gt + 1, close - gt - 1);
  }
  svg += "</svg>\n";
  return svg;
}

inline Traced trace_ok(const Image& img, const TraceSettings& settings) {
  std::atomic<bool> stop{false};
  auto tracer = configure(settings);
  EXPECT_TRUE(tracer) << tracer.error().detail;
  auto layers = trace_layers(*tracer, img.rgba, img.width, img.height, stop, {});
  EXPECT_TRUE(layers) << layers.error().detail;
  // A failed trace_layers or fit_paths is recorded as a test failure and gives an empty Traced, so
  // callers go on with no paths and an empty svg.
  if (!layers) return {};
  auto paths = fit_paths(*layers, settings, stop, {});
  EXPECT_TRUE(paths) << paths.error().detail;
  if (!paths) return {};
  Traced t{std::move(*paths), {}};
  t.svg = assemble(t.paths, img.width, img.height);
  return t;
}

// Nonzero winding number of a straight outline set at point (x, y).
inline int winding(const TracedPath& path, double x, double y) {
  int w = 0;
  for (const Outline& o : path.outlines) {
    // No closing edge is added, so the last segment has to end at the start point. Curves would be
    // taken as straight chords, because the control points are not read.
    Point a = o.start;
    for (const Segment& s : o.segments) {
      const Point b = s.end;
      // Each edge includes its upper end and excludes its lower one, so a vertex level with the
      // point is not counted twice. For the square from (5, 5) to (20, 20) and the point (10.5,
      // 10.5), the right edge gives 142.5, which is above 0 and adds 1; the left edge gives 82.5,
      // which is not below 0 and adds nothing, so the result is 1.
      if (a.y <= y) {
        if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++w;
      } else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) {
        --w;
      }
      a = b;
    }
  }
  return w;
}

}  // namespace quorvanta::vector::trace::testing
