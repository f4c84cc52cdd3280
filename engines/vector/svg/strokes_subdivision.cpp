#include "engines/vector/svg/strokes_subdivision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/tree_checks.h"

namespace quorvanta::vector::svg {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr int kMeasureDepthLimit = 20;
constexpr int kQuadStrokeDepthLimit = 33;
constexpr int kCubicStrokeDepthLimit = 78;
constexpr double kFloatEpsilon = 1.0 / 8'388'608.0;  // 2^-23

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float k) { return {a.x * k, a.y * k}; }
float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
float length(Point a) { return std::hypot(a.x, a.y); }
Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// One segment of a path: a line (2 points), a quadratic (3) or a cubic (4).
struct Segment {
  std::array<Point, 4> p{};
  std::uint8_t count = 2;
  std::span<const Point> points() const { return {p.data(), count}; }
};

Point evaluate(std::span<const Point> c, float t) {
  const float u = 1 - t;
  if (c.size() == 2) return c[0] * u + c[1] * t;
  if (c.size() == 3) return c[0] * (u * u) + c[1] * (2 * u * t) + c[2] * (t * t);
  return c[0] * (u * u * u) + c[1] * (3 * u * u * t) + c[2] * (3 * u * t * t) + c[3] * (t * t * t);
}

Point derivative(std::span<const Point> c, float t) {
  const float u = 1 - t;
  if (c.size() == 3) return ((c[1] - c[0]) * u + (c[2] - c[1]) * t) * 2;
  return ((c[1] - c[0]) * (u * u) + (c[2] - c[1]) * (2 * u * t) + (c[3] - c[2]) * (t * t)) * 3;
}

// Both halves of a curve split at t = 0.5.
std::pair<Segment, Segment> split_half(const Segment& s) {
  Segment left = s;
  Segment right = s;
  if (s.count == 3) {
    const Point ab = mid(s.p[0], s.p[1]);
    const Point bc = mid(s.p[1], s.p[2]);
    const Point m = mid(ab, bc);
    left.p = {s.p[0], ab, m, {}};
    right.p = {m, bc, s.p[2], {}};
  } else {
    const Point ab = mid(s.p[0], s.p[1]);
    const Point bc = mid(s.p[1], s.p[2]);
    const Point cd = mid(s.p[2], s.p[3]);
    const Point abc = mid(ab, bc);
    const Point bcd = mid(bc, cd);
    const Point m = mid(abc, bcd);
    left.p = {s.p[0], ab, abc, m};
    right.p = {m, bcd, cd, s.p[3]};
  }
  return {left, right};
}

// The part of a segment between t0 and t1 (de Casteljau, twice).
Segment chop(const Segment& s, float t0, float t1) {
  const auto split_at = [](const Segment& c, float t, bool keep_right) {
    Segment out = c;
    std::array<Point, 4> work = c.p;
    std::array<Point, 4> left{};
    std::array<Point, 4> right{};
    const int n = c.count;
    for (int level = 0; level < n; ++level) {
      left[level] = work[0];
      right[n - 1 - level] = work[n - 1 - level];
      for (int i = 0; i + 1 < n - level; ++i) work[i] = work[i] * (1 - t) + work[i + 1] * t;
    }
    out.p = keep_right ? right : left;
    return out;
  };
  if (t0 <= 0 && t1 >= 1) return s;
  Segment right = t0 > 0 ? split_at(s, t0, true) : s;
  if (t1 >= 1) return right;
  const float local = t0 < 1 ? (t1 - t0) / (1 - t0) : 1;
  return split_at(right, std::clamp(local, 0.0f, 1.0f), false);
}

double flatness(const Segment& s) {
  if (s.count == 3) {
    return std::max(std::abs(s.p[1].x / 2 - (s.p[0].x + s.p[2].x) / 4),
                    std::abs(s.p[1].y / 2 - (s.p[0].y + s.p[2].y) / 4));
  }
  double worst = 0;
  for (int i = 1; i <= 2; ++i) {
    const Point on_chord = s.p[0] + (s.p[3] - s.p[0]) * (static_cast<float>(i) / 3);
    worst = std::max({worst, static_cast<double>(std::abs(s.p[i].x - on_chord.x)),
                      static_cast<double>(std::abs(s.p[i].y - on_chord.y))});
  }
  return worst;
}

// The dasher's flattening: calls `piece` for every flat piece with its
// parameter span, and stops (false) when `piece` answers false.
bool flatten_curve(const Segment& curve, double scale, const std::function<bool(float t0, float t1, const Segment&)>& piece) {
  const double tolerance = 0.5 / scale;
  struct Item {
    Segment curve;
    float t0, t1;
    int depth;
  };
  std::vector<Item> stack{{curve, 0, 1, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.depth >= kMeasureDepthLimit || flatness(item.curve) <= tolerance) {
      if (!piece(item.t0, item.t1, item.curve)) return false;
      continue;
    }
    const auto [left, right] = split_half(item.curve);
    const float tm = (item.t0 + item.t1) / 2;
    // Right first, so that pieces come out in order along the curve.
    stack.push_back({right, tm, item.t1, item.depth + 1});
    stack.push_back({left, item.t0, tm, item.depth + 1});
  }
  return true;
}

std::uint64_t to_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return kMax;
  return static_cast<std::uint64_t>(value);
}

// The path's segments in order, contour by contour; a close adds the line
// back to the contour's start.
struct Contour {
  std::vector<Segment> segments;
};

std::vector<Contour> path_contours(const PathGeometry& geometry, std::uint64_t& moves) {
  std::vector<Contour> contours;
  Point current{};
  Point start{};
  std::size_t at = 0;
  bool open = false;
  const auto segment = [&](std::initializer_list<Point> rest) {
    if (!open) {
      contours.emplace_back();
      open = true;
    }
    Segment s;
    s.p[0] = current;
    std::uint8_t n = 1;
    for (const Point& p : rest) s.p[n++] = p;
    s.count = n;
    contours.back().segments.push_back(s);
    current = s.p[n - 1];
  };
  for (const PathVerb verb : geometry.verbs) {
    const auto take = [&](std::size_t n) -> bool { return at + n <= geometry.points.size(); };
    switch (verb) {
      case PathVerb::Move:
        if (!take(1)) return contours;
        ++moves;
        current = start = geometry.points[at++];
        open = false;
        break;
      case PathVerb::Line:
        if (!take(1)) return contours;
        segment({geometry.points[at]});
        at += 1;
        break;
      case PathVerb::Quad:
        if (!take(2)) return contours;
        segment({geometry.points[at], geometry.points[at + 1]});
        at += 2;
        break;
      case PathVerb::Cubic:
        if (!take(3)) return contours;
        segment({geometry.points[at], geometry.points[at + 1], geometry.points[at + 2]});
        at += 3;
        break;
      case PathVerb::Close:
        segment({start});
        open = false;
        current = start;
        break;
    }
  }
  return contours;
}

double polygon_length(const Segment& s) {
  double sum = 0;
  for (int i = 0; i + 1 < s.count; ++i) sum += length(s.p[i + 1] - s.p[i]);
  return sum;
}

double fast_length(double a, double b) {
  a = std::abs(a);
  b = std::abs(b);
  return std::max(a, b) + std::min(a, b) / 2;
}

// The dash pattern as the renderer takes it: entries and the first interval
// after the offset; nothing when the renderer refuses the pattern.
struct DashPattern {
  std::span<const float> intervals;
  std::size_t first_index = 0;
  float first_length = 0;
};

std::optional<DashPattern> dash_pattern(std::span<const float> intervals, float offset) {
  if (intervals.size() < 2 || intervals.size() % 2 != 0 || !std::isfinite(offset)) return std::nullopt;
  float sum = 0;
  for (const float v : intervals) {
    if (!(v >= 0) || !std::isfinite(v)) return std::nullopt;
    sum += v;
  }
  if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
  float phase = offset;
  if (phase < 0) {
    phase = -phase;
    if (phase > sum) phase = std::fmod(phase, sum);
    phase = sum - phase;
    if (phase == sum) phase = 0;
  } else if (phase >= sum) {
    phase = std::fmod(phase, sum);
  }
  DashPattern pattern{intervals, 0, intervals[0]};
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const float gap = intervals[i];
    if (phase > gap || (phase == gap && gap != 0)) {
      phase -= gap;
    } else {
      pattern.first_index = i;
      pattern.first_length = gap - phase;
      return pattern;
    }
  }
  return pattern;
}

// One flat piece of a contour: where it starts along the contour, its
// length, and the parameter span of its segment.
struct MeasuredPiece {
  double start = 0;
  double length = 0;
  std::uint32_t segment = 0;
  float t0 = 0, t1 = 1;
};

// Dashes one contour, calling `emit` with every dashed part of a segment
// (a line, quadratic or cubic); false from `emit` stops the walk.
bool dash_contour(const Contour& contour, const DashPattern& pattern, double scale,
                  const std::function<bool(const Segment&)>& emit) {
  std::vector<MeasuredPiece> pieces;
  double total = 0;
  for (std::uint32_t index = 0; index < contour.segments.size(); ++index) {
    const Segment& s = contour.segments[index];
    if (s.count == 2) {
      const double d = length(s.p[1] - s.p[0]);
      pieces.push_back({total, d, index, 0, 1});
      total += d;
      continue;
    }
    flatten_curve(s, scale, [&](float t0, float t1, const Segment& piece) {
      const double d = length(piece.p[piece.count - 1] - piece.p[0]);
      pieces.push_back({total, d, index, t0, t1});
      total += d;
      return true;
    });
  }
  if (pieces.empty()) return true;
  // The parameter at distance d inside piece k.
  const auto parameter = [&](const MeasuredPiece& piece, double d) {
    if (!(piece.length > 0)) return piece.t0;
    const double f = std::clamp((d - piece.start) / piece.length, 0.0, 1.0);
    return static_cast<float>(piece.t0 + (piece.t1 - piece.t0) * f);
  };
  std::size_t cursor = 0;
  const auto emit_span = [&](double d0, double d1) -> bool {
    d0 = std::max(d0, 0.0);
    d1 = std::min(d1, total);
    if (d0 > d1) return true;
    while (cursor + 1 < pieces.size() && pieces[cursor].start + pieces[cursor].length < d0) ++cursor;
    std::size_t k = cursor;
    while (true) {
      const MeasuredPiece& first = pieces[k];
      const std::uint32_t segment = first.segment;
      const float t0 = parameter(first, d0);
      // The last piece of this segment that the span reaches.
      std::size_t last = k;
      while (last + 1 < pieces.size() && pieces[last + 1].segment == segment && pieces[last + 1].start < d1) ++last;
      const bool ends_here = last + 1 >= pieces.size() || pieces[last + 1].start >= d1;
      const float t1 = ends_here ? parameter(pieces[last], d1) : 1.0f;
      if (!emit(chop(contour.segments[segment], t0, t1))) return false;
      if (ends_here) return true;
      k = last + 1;
      d0 = pieces[k].start;
    }
  };
  double distance = 0;
  std::size_t index = pattern.first_index;
  double dash = pattern.first_length;
  while (distance < total) {
    if (index % 2 == 0 && !emit_span(distance, distance + dash)) return false;
    distance += dash;
    index = (index + 1) % pattern.intervals.size();
    dash = pattern.intervals[index];
  }
  return true;
}

core::Error stroke_error(const std::filesystem::path& path, std::string_view text) {
  return vector_error(core::ErrorKind::LimitsExceeded, path, text);
}

bool on_chord_line(std::span<const Point> c) {
  const Point chord = c.back() - c.front();
  const double chord_length = length(chord);
  for (std::size_t i = 1; i + 1 < c.size(); ++i) {
    const Point d = c[i] - c.front();
    if (chord_length == 0) {
      if (d.x != 0 || d.y != 0) return false;
      continue;
    }
    if (std::abs(static_cast<double>(cross(chord, d))) > 1e-6 * chord_length * chord_length) return false;
  }
  return true;
}

std::vector<float> inflection_spans(std::span<const Point> c) {
  std::vector<float> cuts{0};
  if (c.size() == 4) {
    const Point a = c[1] - c[0];
    const Point b = c[2] - c[1] * 2 + c[0];
    const Point cc = c[3] + (c[1] - c[2]) * 3 - c[0];
    const double qa = cross(b, cc);
    const double qb = cross(a, cc);
    const double qc = cross(a, b);
    std::vector<double> roots;
    if (qa == 0) {
      if (qb != 0) roots.push_back(-qc / qb);
    } else {
      const double disc = qb * qb - 4 * qa * qc;
      if (disc >= 0) {
        const double q = -(qb + std::copysign(std::sqrt(disc), qb)) / 2;
        roots.push_back(q / qa);
        if (q != 0) roots.push_back(qc / q);
      }
    }
    std::sort(roots.begin(), roots.end());
    for (const double r : roots) {
      if (r > 0 && r < 1 && static_cast<float>(r) != cuts.back()) cuts.push_back(static_cast<float>(r));
    }
  }
  cuts.push_back(1);
  return cuts;
}

}  // namespace

double stroke_resolution_scale(const Transform& t) {
  const double x = std::hypot(static_cast<double>(t.a), static_cast<double>(t.b));
  const double y = std::hypot(static_cast<double>(t.c), static_cast<double>(t.d));
  const double larger = std::max(x, y);
  if (std::isfinite(x) && std::isfinite(y) && larger > 0) return larger;
  return 1;
}

std::optional<std::uint64_t> stroke_curve_subdivisions(std::span<const Point> curve, std::uint64_t limit,
                                                       double scale) {
  if (curve.size() != 3 && curve.size() != 4) return std::nullopt;
  Segment s;
  std::copy(curve.begin(), curve.end(), s.p.begin());
  s.count = static_cast<std::uint8_t>(curve.size());
  std::uint64_t count = 0;
  const bool within = flatten_curve(s, scale, [&](float, float, const Segment&) { return ++count <= limit; });
  if (!within) return std::nullopt;
  return count;
}

std::optional<OffsetRay> stroke_offset_ray(std::span<const Point> c, float t, float radius, int side) {
  if (c.size() != 3 && c.size() != 4) return std::nullopt;
  Point tangent = derivative(c, t);
  if (tangent.x == 0 && tangent.y == 0) {
    if (c.size() == 3) {
      tangent = c[2] - c[0];
    } else if (t <= 0) {
      tangent = c[2] - c[0];
    } else if (t >= 1) {
      tangent = c[3] - c[1];
    } else {
      tangent = c[3] - c[0];
    }
  }
  const float size = length(tangent);
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  const Point unit = tangent * (radius / size);
  const Point normal = Point{-unit.y, unit.x} * static_cast<float>(side);
  OffsetRay ray{evaluate(c, t) + normal, unit};
  if (!finite(ray.point) || !finite(ray.tangent)) return std::nullopt;
  return ray;
}

std::optional<std::uint64_t> stroke_path_subdivisions(std::span<const Point> c, std::uint64_t limit, double scale,
                                                      float width) {
  if (c.size() != 3 && c.size() != 4) return std::nullopt;
  const double tolerance = 1 / (4 * scale);
  const float radius = width / 2;
  const int depth_limit = c.size() == 3 ? kQuadStrokeDepthLimit : kCubicStrokeDepthLimit;
  const std::vector<float> cuts = inflection_spans(c);
  const bool straight = on_chord_line(c);
  std::uint64_t count = 0;
  struct Item {
    float t0, t1;
    int depth;
  };
  std::vector<Item> stack;
  for (const int side : {1, -1}) {
    for (std::size_t span = 0; span + 1 < cuts.size(); ++span) {
      stack.push_back({cuts[span], cuts[span + 1], 0});
      while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const float tm = (item.t0 + item.t1) / 2;
        bool split = false;
        if (item.depth < depth_limit && tm > item.t0 && tm < item.t1 && !straight) {
          const auto start = stroke_offset_ray(c, item.t0, radius, side);
          const auto end = stroke_offset_ray(c, item.t1, radius, side);
          const auto middle = stroke_offset_ray(c, tm, radius, side);
          if (!start || !end || !middle) {
            split = true;
          } else {
            // The tangent lines start + u * t0 and end + v * t1 meet ahead of
            // the start (u >= 0) and behind the end (v <= 0).
            const float denominator = cross(start->tangent, end->tangent);
            const Point between = end->point - start->point;
            if (denominator == 0 || !std::isfinite(denominator)) {
              split = length(between) > tolerance;
            } else {
              const float u = cross(between, end->tangent) / denominator;
              const float v = cross(between, start->tangent) / denominator;
              if (!(u >= 0) || !(v <= 0) || !std::isfinite(u) || !std::isfinite(v)) {
                // Where the offset runs against the curve (a radius wider
                // than the curve's own), a span whose ends lie close to each
                // other's tangent line is drawn as a line.
                const auto off_line = [](const OffsetRay& from, Point p) {
                  return std::abs(cross(p - from.point, from.tangent)) / length(from.tangent);
                };
                split = std::max(off_line(*start, end->point), off_line(*end, start->point)) > tolerance;
              } else {
                const Point control = start->point + start->tangent * u;
                const Point quad_mid = start->point * 0.25f + control * 0.5f + end->point * 0.25f;
                const float largest = std::max({std::abs(start->point.x), std::abs(start->point.y),
                                                std::abs(end->point.x), std::abs(end->point.y), std::abs(control.x),
                                                std::abs(control.y), std::abs(middle->point.x),
                                                std::abs(middle->point.y)});
                const double epsilon = 64 * kFloatEpsilon * largest;
                split = length(quad_mid - middle->point) > (tolerance - epsilon) / 2;
              }
            }
          }
        }
        if (split) {
          stack.push_back({tm, item.t1, item.depth + 1});
          stack.push_back({item.t0, tm, item.depth + 1});
          continue;
        }
        if (++count > limit) return std::nullopt;
      }
    }
  }
  return std::max<std::uint64_t>(count, 8);
}

core::Result<StrokeEstimate> estimate_stroke_memory(const Path& path, const Transform& transform,
                                                    const std::filesystem::path& input_path, std::uint64_t budget) {
  if (!path.stroke || !path.geometry) return StrokeEstimate{};
  const Stroke& stroke = *path.stroke;
  const PathGeometry& geometry = *path.geometry;
  StrokeEstimate estimate;
  estimate.dashed = stroke.dashes != nullptr && !stroke.dashes->empty();
  const double scale = stroke_resolution_scale(transform);

  std::uint64_t moves = 0;
  const std::vector<Contour> contours = path_contours(geometry, moves);
  std::uint64_t segments = 0;
  double total_length = 0;
  std::uint64_t curve_bytes = 0;
  for (const Contour& contour : contours) {
    for (const Segment& s : contour.segments) {
      ++segments;
      total_length += polygon_length(s);
      if (estimate.dashed && s.count > 2) {
        const auto pieces = stroke_curve_subdivisions(s.points(), budget / kMeasurePieceBytes, scale);
        curve_bytes = saturating_add(curve_bytes, pieces ? saturating_multiply(*pieces, kMeasurePieceBytes) : kMax);
      }
    }
  }
  const std::uint64_t points = geometry.points.size();
  const std::uint64_t verbs = geometry.verbs.size();
  const std::uint64_t path_data = saturating_multiply(2, saturating_add(saturating_multiply(8, points), verbs));

  std::uint64_t need = 0;
  const std::string_view over_text = estimate.dashed ? kStrokeDashesText : kStrokeOutlinesText;
  if (!estimate.dashed) {
    need = path_data;
    if (need > budget) return std::unexpected(stroke_error(input_path, kStrokeOutlinesText));
  } else {
    const std::vector<float>& dashes = *stroke.dashes;
    const std::uint64_t n = dashes.size();
    float sum = 0;
    for (const float v : dashes) sum += v;
    const double count = (1 + static_cast<double>(points) * kFloatEpsilon) * total_length *
                         static_cast<double>(n / 2) / static_cast<double>(sum);
    if (!(count <= kMaxDashCount) || !std::isfinite(count)) {
      return std::unexpected(stroke_error(input_path, kStrokeDashLimitText));
    }
    const std::uint64_t dashes_and_moves =
        saturating_add(to_count(std::ceil(count)), saturating_multiply(moves, n));
    const std::uint64_t entries = saturating_add(saturating_add(moves, segments), saturating_multiply(2, dashes_and_moves));
    need = saturating_add(saturating_add(curve_bytes, path_data), saturating_multiply(kContourBytes, entries));
    need = saturating_add(need, saturating_multiply(kDashEntryBytes, n));
    if (need > budget) return std::unexpected(stroke_error(input_path, kStrokeDashesText));
  }

  const double w = stroke.width;
  const bool hairline = path.rendering == ShapeRendering::GeometricPrecision &&
                        fast_length(transform.a * w, transform.c * w) <= 1 &&
                        fast_length(transform.b * w, transform.d * w) <= 1;
  if (hairline) {
    estimate.bytes = need;
    return estimate;
  }

  std::uint64_t total = estimate.dashed ? need : saturating_add(need, saturating_multiply(kContourBytes, moves + segments));
  const std::uint64_t outline_limit = std::min(budget / kOutlinePieceBytes, kMaxOutlinePieces);
  bool over = total > budget;
  const auto charge = [&](const Segment& s) {
    if (s.count == 2) return true;
    const auto pieces = stroke_path_subdivisions(s.points(), outline_limit, scale, stroke.width);
    total = saturating_add(total, pieces ? saturating_multiply(*pieces, kOutlinePieceBytes) : kMax);
    over = total > budget;
    return !over;
  };

  std::optional<DashPattern> pattern;
  if (estimate.dashed) pattern = dash_pattern(*stroke.dashes, stroke.dash_offset);
  if (pattern) {
    bool any = false;
    for (const Contour& contour : contours) {
      if (over) break;
      dash_contour(contour, *pattern, scale, [&](const Segment& s) {
        any = true;
        return charge(s);
      });
    }
    if (!any && !over) return std::unexpected(stroke_error(input_path, kStrokeDashShapeText));
  } else {
    for (const Contour& contour : contours) {
      for (const Segment& s : contour.segments) {
        if (!charge(s)) break;
      }
      if (over) break;
    }
  }
  if (over) return std::unexpected(stroke_error(input_path, over_text));
  estimate.bytes = total;
  return estimate;
}

}  // namespace quorvanta::vector::svg
