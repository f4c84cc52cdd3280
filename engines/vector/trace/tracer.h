// The colour tracer: turns an 8-bit RGBA image into filled outlines.
//
// Two phases. The first clusters the image's colours (`color_precision` bits
// per channel, clusters closer than `layer_difference` merged, connected
// patches smaller than `filter_speckle` × `filter_speckle` pixels absorbed by
// their commonest neighbour) and traces every remaining patch's pixel-edge
// outlines, stacked (each patch filled whole, drawn largest first, so the
// patches inside it cover its holes) or cut out (each patch keeps its holes;
// no two patches overlap). The second fits each patch's outlines as pixel
// edges, simplified straight segments or cubic curves.
//
// Transparent pixels (alpha below 128) are keyed with a colour the image does
// not use; keyed patches are never drawn. Binary mode draws the dark pixels
// (luma below 128) in black over nothing.
//
// Deterministic: one image and one set of settings always give the same
// paths. Single-threaded; the stop flag may be set from any thread and is
// read at least once per row and once per patch. Progress is reported at
// least every 64 rows or patches (a fraction that stands still again), so
// the flag may also be set from the progress callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

namespace quorvanta::vector::trace {

enum class ColorMode : std::uint8_t { Color, Binary };
enum class Hierarchical : std::uint8_t { Stacked, Cutout };
enum class PathMode : std::uint8_t { Pixels, Polygon, Spline };

struct TraceSettings {
  ColorMode color_mode = ColorMode::Color;
  Hierarchical hierarchical = Hierarchical::Stacked;
  PathMode mode = PathMode::Spline;
  std::uint64_t filter_speckle = 4;
  std::int32_t color_precision = 6;
  std::int32_t layer_difference = 16;
  std::int32_t corner_threshold = 60;
  double length_threshold = 4.0;
  std::int32_t splice_threshold = 45;
  std::uint64_t max_iterations = 10;
  std::uint32_t path_precision = 2;
};

// The failure texts; any other failure carries its own text.
inline constexpr std::string_view kEmptyImageText = "input image is empty";
inline constexpr std::string_view kNoKeyColorText = "unable to find an unused color in image to use as key";
inline constexpr std::string_view kCancelledText = "conversion cancelled";
inline constexpr std::string_view kUnsupportedPrefix = "unsupported: ";

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colours tried, in order, as the key of transparent pixels.
std::span<const Rgb> key_color_candidates();

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// A straight segment to `end`, or a cubic curve through `c1` and `c2`.
struct Segment {
  bool cubic = false;
  Point c1, c2, end;
};

// One closed outline: a start point and the segments back to it.
struct Outline {
  Point start;
  std::vector<Segment> segments;
  std::uint64_t point_count() const;
};

// One filled path: its colour, its outlines (the first is the outer one) and
// the decimals its coordinates are written with.
struct TracedPath {
  Rgb color;
  std::vector<Outline> outlines;
  std::uint32_t precision = 2;
};

// One patch's pixel-edge outlines on the corner grid (x 0..width, y
// 0..height); the first loop is the outer one (clockwise on screen), holes
// run the other way.
struct IntPoint {
  std::int64_t x = 0, y = 0;
  bool operator==(const IntPoint&) const = default;
};
struct TracedRegion {
  std::uint32_t cluster = 0;
  std::vector<std::vector<IntPoint>> loops;
};

// The first phase's result: the cluster colours and the patches in drawing
// order.
struct TraceLayers {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgb> colors;
  std::vector<TracedRegion> regions;
};

// Phase 0 clusters colours, phase 1 filters speckles, phase 2 traces outlines.
using PhaseProgress = std::function<void(int phase, double fraction)>;
using FitProgress = std::function<void(double fraction)>;

class Tracer {
 public:
  const TraceSettings& settings() const { return settings_; }

 private:
  explicit Tracer(TraceSettings settings) : settings_(settings) {}
  friend core::Result<Tracer> configure(const TraceSettings& settings);
  TraceSettings settings_;
};

// Refuses what the tracer cannot honour with "unsupported: …".
core::Result<Tracer> configure(const TraceSettings& settings);

// `rgba` holds width × height × 4 bytes, rows from the top.
core::Result<TraceLayers> trace_layers(const Tracer& tracer, std::span<const std::uint8_t> rgba,
                                       std::uint32_t width, std::uint32_t height,
                                       const std::atomic<bool>& stop, const PhaseProgress& progress);

core::Result<std::vector<TracedPath>> fit_paths(const TraceLayers& layers, const TraceSettings& settings,
                                                const std::atomic<bool>& stop, const FitProgress& progress);

// A complete SVG document holding the one path element of `path`.
std::string one_path_document(const TracedPath& path, std::uint32_t width, std::uint32_t height);

// The path's `d` text.
std::string path_data(const TracedPath& path);

}  // namespace quorvanta::vector::trace
