// Second phase: the outlines fitted as pixel edges, straight segments or
// cubic curves; the settings check; the one-path document.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engines/vector/trace/tracer.h"
#include "engines/vector/trace/tracer_error.h"

namespace quorvanta::vector::trace {
namespace {

constexpr std::string_view kOperation = "trace raster image";

// Staircases of one-pixel steps lie within 0.71 pixels of their diagonal.
constexpr double kPolygonTolerance = 1.0;
// Largest distance of a fitted curve from the simplified outline.
constexpr double kCurveTolerance = 1.0;
constexpr double kPi = 3.14159265358979323846;

Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point scale(Point a, double k) { return {a.x * k, a.y * k}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::sqrt(dot(a, a)); }
// A vector without length stays {0, 0} instead of dividing by zero. CurveFitter::fit tests for
// exactly this value to notice a missing tangent.
Point normalise(Point a) {
  const double l = length(a);
  return l > 0 ? scale(a, 1 / l) : Point{0, 0};
}

// Distance to the segment, not to the endless line: the clamp holds the nearest point between a
// and b. For p (5,3), a (0,0) and b (4,0), t is 20/16, cut to 1, so the distance is measured to b
// and is about 3.16.
double segment_distance(Point p, Point a, Point b) {
  const Point ab = sub(b, a);
  const double l2 = dot(ab, ab);
  if (l2 == 0) return length(sub(p, a));
  const double t = std::clamp(dot(sub(p, a), ab) / l2, 0.0, 1.0);
  return length(sub(p, add(a, scale(ab, t))));
}

// Keeps the points farther than the tolerance from the chord of their span,
// splitting spans at the farthest point (Douglas-Peucker, with its own stack
// so long outlines cannot exhaust the thread's).
void douglas_peucker(const std::vector<Point>& pts, std::size_t first, std::size_t last, std::vector<bool>& keep) {
  // The caller marks both ends of the range in `keep`; only points between them are marked here.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{first, last}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    double worst = 0;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double d = segment_distance(pts[i], pts[a], pts[b]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    // The farthest point lies strictly between a and b, so both new spans are shorter and the loop
    // ends. A span without inner points leaves worst at 0 and is dropped.
    if (worst > kPolygonTolerance) {
      keep[at] = true;
      spans.emplace_back(at, b);
      spans.emplace_back(a, at);
    }
  }
}

// The loop's corners simplified into straight segments; a loop that would
// collapse keeps its pixel corners.
std::vector<Point> simplify(const std::vector<IntPoint>& loop) {
  std::vector<Point> pts;
  pts.reserve(loop.size() + 1);
  for (const IntPoint& p : loop) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  if (pts.size() < 4) return pts;
  // Split the closed loop at its first point and the point farthest from it.
  std::size_t far = 0;
  // Starts below zero so that some other point is chosen even if all of them coincide with the
  // first.
  double far_d = -1;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double d = length(sub(pts[i], pts[0]));
    if (d > far_d) {
      far_d = d;
      far = i;
    }
  }
  // The first point is repeated at the end so that the second span runs from the far point back to
  // the start. The copy is left out again below.
  pts.push_back(pts[0]);
  std::vector<bool> keep(pts.size(), false);
  keep[0] = keep[far] = true;
  douglas_peucker(pts, 0, far, keep);
  douglas_peucker(pts, far, pts.size() - 1, keep);
  std::vector<Point> out;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  // Thin shapes get here. In the loop (0,0), (10,0), (10,1), (0,1) the far point is (10,1), and
  // the other two lie 0.995 from that chord, within the tolerance. Only two points would remain,
  // and they enclose no area.
  if (out.size() < 3) {
    pts.pop_back();
    return pts;
  }
  return out;
}

// Needs at least one point. The last segment returns to the start, so the outline is closed in its
// data too; path_data leaves that segment out and writes Z.
Outline straight_outline(const std::vector<Point>& pts) {
  Outline o;
  o.start = pts.front();
  for (std::size_t i = 1; i < pts.size(); ++i) o.segments.push_back({false, {}, {}, pts[i]});
  o.segments.push_back({false, {}, {}, pts.front()});
  return o;
}

// Cubic fitting after Schneider ("An algorithm for automatically fitting
// digitized curves", Graphics Gems, 1990).
struct Cubic {
  // The curve passes through p0 and p3 and is pulled towards p1 and p2. emit stores no p0, because
  // the segment before it, or the outline's start, already ends there.
  Point p0, p1, p2, p3;
};

Point bezier(const Cubic& c, double t) {
  const double u = 1 - t;
  return add(add(scale(c.p0, u * u * u), scale(c.p1, 3 * u * u * t)), add(scale(c.p2, 3 * u * t * t), scale(c.p3, t * t * t)));
}

// Fits one stretch of points with as many cubics as the tolerance needs and appends them to the
// outline. It keeps references to the points and the outline, so both must outlive it, and the
// points must not change during a fit.
class CurveFitter {
 public:
  CurveFitter(const std::vector<Point>& pts, std::uint64_t iterations, Outline& out)
      : pts_(pts), iterations_(iterations), out_(out) {}

  // t1 is the unit direction leaving the first point and t2 the one leading from the last point
  // back into the stretch. The left half is fitted before the right, so the segments arrive in
  // path order.
  void fit(std::size_t first, std::size_t last, Point t1, Point t2, int depth) {
    const Point a = pts_[first], b = pts_[last];
    const double dist = length(sub(b, a));
    // Two points have nothing between them to measure, so handles of a third of the chord do. The
    // depth limit ends the recursion with the same curve, whatever its error.
    if (last - first == 1 || depth > 24) {
      emit({a, add(a, scale(t1, dist / 3)), add(b, scale(t2, dist / 3)), b});
      return;
    }
    std::vector<double> u = chord_parameters(first, last);
    Cubic c = generate(first, last, u, t1, t2);
    std::size_t split = 0;
    double err = max_error(first, last, c, u, split);
    // max_error returns squared distances, so the tolerance is squared as well.
    if (err < kCurveTolerance * kCurveTolerance) return emit(c);
    // Only a curve less than twice the tolerance away is worth improving: an error of 2.25, or 1.5
    // pixels, is iterated, while 9, or 3 pixels, goes straight to the split.
    if (err < 4 * kCurveTolerance * kCurveTolerance) {
      for (std::uint64_t i = 0; i < iterations_; ++i) {
        reparameterise(first, last, c, u);
        c = generate(first, last, u, t1, t2);
        err = max_error(first, last, c, u, split);
        if (err < kCurveTolerance * kCurveTolerance) return emit(c);
      }
    }
    // At least two steps remain here, so the clamped range is not empty. Both halves get at least
    // one step, and the neighbours read below exist.
    split = std::clamp(split, first + 1, last - 1);
    // Points backwards along the outline, as the end tangent of the left half has to. The right
    // half takes its negative, so the two curves meet without a kink.
    Point centre = normalise(sub(pts_[split - 1], pts_[split + 1]));
    // Where the outline turns back on itself the two neighbours can coincide; the step before the
    // split then gives the direction.
    if (centre == Point{0, 0}) centre = normalise(sub(pts_[split - 1], pts_[split]));
    fit(first, split, t1, centre, depth + 1);
    fit(split, last, scale(centre, -1), t2, depth + 1);
  }

 private:
  void emit(const Cubic& c) { out_.segments.push_back({true, c.p1, c.p2, c.p3}); }

  // Gives each point its share of the length walked so far, from 0 to 1. For (0,0), (3,0), (3,1)
  // the lengths 0, 3 and 4 become 0, 0.75 and 1. Points that all coincide get 0 instead of a
  // division by zero.
  std::vector<double> chord_parameters(std::size_t first, std::size_t last) const {
    std::vector<double> u(last - first + 1, 0.0);
    for (std::size_t i = first + 1; i <= last; ++i) u[i - first] = u[i - first - 1] + length(sub(pts_[i], pts_[i - 1]));
    const double total = u.back();
    for (double& v : u) v = total > 0 ? v / total : 0;
    return u;
  }

  // The ends and the tangent directions are fixed, so only the two handle lengths are unknown.
  // They are the least squares solution of a two by two system summed over all points.
  Cubic generate(std::size_t first, std::size_t last, const std::vector<double>& u, Point t1, Point t2) const {
    const Point a = pts_[first], b = pts_[last];
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
      const double t = u[i], s = 1 - t;
      const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
      const Point a1 = scale(t1, b1), a2 = scale(t2, b2);
      c00 += dot(a1, a1);
      c01 += dot(a1, a2);
      c11 += dot(a2, a2);
      // What is left of the point after the part of the curve that the two ends alone produce; the
      // handles have to account for this rest.
      const Point tmp = sub(pts_[first + i], add(scale(a, b0 + b1), scale(b, b2 + b3)));
      x0 += dot(a1, tmp);
      x1 += dot(a2, tmp);
    }
    const double det = c00 * c11 - c01 * c01;
    double al = 0, ar = 0;
    // With a determinant near zero the system has no usable solution. Both lengths stay 0 and the
    // check below replaces them.
    if (std::abs(det) > 1e-12) {
      al = (x0 * c11 - x1 * c01) / det;
      ar = (c00 * x1 - c01 * x0) / det;
    }
    const double dist = length(sub(b, a));
    const double eps = 1e-6 * dist;
    // Handles that are negative, tiny or far longer than the chord would make the curve loop or
    // overshoot, so both fall back to a third of the chord. For a whole loop a equals b and both
    // become 0; the curve is then a single point, and fit splits a loop that reaches a pixel or
    // more from it.
    if (al < eps || ar < eps || al > 2 * dist || ar > 2 * dist) al = ar = dist / 3;
    return {a, add(a, scale(t1, al)), add(b, scale(t2, ar)), b};
  }

  // Compares each inner point with the curve at that point's own parameter, not with the nearest
  // place on the curve, which is why better parameters can lower the error. The worst point
  // becomes the split, the later one on a tie.
  double max_error(std::size_t first, std::size_t last, const Cubic& c, const std::vector<double>& u,
                   std::size_t& split) const {
    double worst = 0;
    split = (first + last) / 2;
    for (std::size_t i = first + 1; i < last; ++i) {
      const Point d = sub(bezier(c, u[i - first]), pts_[i]);
      const double e = dot(d, d);
      if (e >= worst) {
        worst = e;
        split = i;
      }
    }
    return worst;
  }

  // Moves each parameter by one Newton step towards the place on the curve nearest its point. q is
  // the offset from the point, q1 and q2 the first and second derivatives. The first and last
  // parameter stay at 0 and 1, and a step with a denominator near zero is left out.
  void reparameterise(std::size_t first, std::size_t, const Cubic& c, std::vector<double>& u) const {
    const Point d1[3] = {scale(sub(c.p1, c.p0), 3), scale(sub(c.p2, c.p1), 3), scale(sub(c.p3, c.p2), 3)};
    const Point d2[2] = {scale(sub(d1[1], d1[0]), 2), scale(sub(d1[2], d1[1]), 2)};
    for (std::size_t i = 1; i + 1 < u.size(); ++i) {
      const double t = u[i], s = 1 - t;
      const Point q = sub(bezier(c, t), pts_[first + i]);
      const Point q1 = add(add(scale(d1[0], s * s), scale(d1[1], 2 * s * t)), scale(d1[2], t * t));
      const Point q2 = add(scale(d2[0], s), scale(d2[1], t));
      const double den = dot(q1, q1) + dot(q, q2);
      if (std::abs(den) > 1e-12) u[i] = std::clamp(t - dot(q, q1) / den, 0.0, 1.0);
    }
  }

  const std::vector<Point>& pts_;
  std::uint64_t iterations_;
  Outline& out_;
};

// 0 means straight on, 90 a right angle and 180 a full reversal; left and right are not told
// apart. Rounding can push the cosine just past 1, where acos gives NaN, so it is clamped.
double turn_degrees(Point in, Point out) {
  const double c = std::clamp(dot(normalise(in), normalise(out)), -1.0, 1.0);
  return std::acos(c) * 180 / kPi;
}

// Curves through the simplified outline: corners (a turn of at least
// corner_threshold degrees) keep their angle; elsewhere the outline is cut
// where the turning since the last cut passes splice_threshold degrees and
// the curves meet with one tangent. Stretches shorter than length_threshold stay
// straight.
Outline fit_relaxed(const std::vector<Point>& poly, std::vector<double>& turn, const std::vector<bool>& corner,
                    const TraceSettings& s);

// Corners are decided on the outline before smoothing, since smoothing would soften them. They do
// not move in the smoothing, and fit_relaxed gets the same flags for the moved points.
Outline spline_outline(const std::vector<Point>& poly, const TraceSettings& s, double w, double h) {
  const std::size_t n = poly.size();
  if (n < 3) return straight_outline(poly);
  std::vector<double> turn(n);
  std::vector<bool> corner(n);
  for (std::size_t i = 0; i < n; ++i) {
    turn[i] = turn_degrees(sub(poly[i], poly[(i + n - 1) % n]), sub(poly[(i + 1) % n], poly[i]));
    // Points on the image's edge stay put, so shapes keep filling the image.
    const Point p = poly[i];
    corner[i] = turn[i] >= s.corner_threshold || p.x <= 0 || p.y <= 0 || p.x >= w || p.y >= h;
  }
  // The simplified outline still zigzags between the inner and outer corners
  // of pixel steps. A smoothing step towards the neighbours, then a slightly
  // larger one away from them (Taubin's lambda/mu smoothing), takes the curves
  // through the middle of the steps without shrinking round shapes.
  std::vector<Point> relaxed = poly;
  for (double factor : {0.5, -0.53}) {
    // The new positions go into a copy so that each point sees its neighbours as they were before
    // this pass, whatever the order of the loop.
    std::vector<Point> next = relaxed;
    for (std::size_t i = 0; i < n; ++i) {
      if (corner[i]) continue;
      const Point mid = scale(add(relaxed[(i + n - 1) % n], relaxed[(i + 1) % n]), 0.5);
      next[i] = add(relaxed[i], scale(sub(mid, relaxed[i]), factor));
    }
    relaxed = std::move(next);
  }
  return fit_relaxed(relaxed, turn, corner, s);
}

Outline fit_relaxed(const std::vector<Point>& poly, std::vector<double>& turn, const std::vector<bool>& corner,
                    const TraceSettings& s) {
  const std::size_t n = poly.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Measured again on the smoothed points, because turns left over from the zigzag would add up
    // and cut the curve too often. Turns at corners are not needed again: a corner always cuts.
    if (!corner[i]) turn[i] = turn_degrees(sub(poly[i], poly[(i + n - 1) % n]), sub(poly[(i + 1) % n], poly[i]));
  }
  // Starting at a corner keeps the start of the path from cutting a smooth stretch in two. A loop
  // without corners starts at its first point.
  std::size_t origin = 0;
  while (origin < n && !corner[origin]) ++origin;
  if (origin == n) origin = 0;
  std::vector<std::size_t> cuts{origin};
  double turned = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t i = (origin + k) % n;
    // Turns are unsigned, so bends to both sides add up. With a splice threshold of 45 and turns
    // of 20 each, the sum reaches 60 at the third point, which becomes a cut, and counting starts
    // again at 0.
    turned += turn[i];
    if (corner[i] || turned > s.splice_threshold) {
      cuts.push_back(i);
      turned = 0;
    }
  }
  // Gives the direction from point i into the stretch after it when outgoing, otherwise back into
  // the stretch before it. At a corner each side follows its own edge; elsewhere both lie on the
  // line through the neighbours, which is what makes the curves join smoothly.
  auto tangent_at = [&](std::size_t i, bool outgoing) {
    if (corner[i]) {
      return outgoing ? normalise(sub(poly[(i + 1) % n], poly[i])) : normalise(sub(poly[(i + n - 1) % n], poly[i]));
    }
    const Point t = normalise(sub(poly[(i + 1) % n], poly[(i + n - 1) % n]));
    return outgoing ? t : scale(t, -1);
  };
  Outline o;
  o.start = poly[origin];
  std::vector<Point> dense;
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const std::size_t a = cuts[c], b = cuts[(c + 1) % cuts.size()];
    // With a single cut a and b are the same point, and a difference of 0 has to mean the whole
    // loop, not an empty stretch.
    const std::size_t steps = (b + n - a) % n == 0 ? n : (b + n - a) % n;
    double stretch = 0;
    dense.clear();
    dense.push_back(poly[a]);
    for (std::size_t k = 1; k <= steps; ++k) {
      const Point from = poly[(a + k - 1) % n], to = poly[(a + k) % n];
      const double len = length(sub(to, from));
      stretch += len;
      // Points are placed at most one pixel apart, so the fitter measures its error along the
      // edges and not just at their ends. A length of 3.2 gives four parts of 0.8; an edge without
      // length still gives one.
      const auto parts = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(len)));
      for (std::size_t j = 1; j <= parts; ++j) dense.push_back(add(from, scale(sub(to, from), double(j) / double(parts))));
    }
    // A single edge between two corners is straight already, whatever its length, and needs no
    // fitting.
    if (steps == 1 && corner[a] && corner[b]) {
      o.segments.push_back({false, {}, {}, poly[b]});
    } else if (stretch < s.length_threshold) {
      for (std::size_t k = 1; k <= steps; ++k) o.segments.push_back({false, {}, {}, poly[(a + k) % n]});
    } else {
      // The last point of the samples is poly[b], so the next stretch starts where this one ended.
      CurveFitter(dense, s.max_iterations, o).fit(0, dense.size() - 1, tangent_at(a, true), tangent_at(b, false), 0);
    }
  }
  return o;
}

// Fitted handles and smoothed points can land outside the image even though the traced corners do
// not.
Point clamp_point(Point p, double w, double h) { return {std::clamp(p.x, 0.0, w), std::clamp(p.y, 0.0, h)}; }

// Zeros are removed only behind a decimal point; without that test "10" at precision 0 would
// become "1". "2.50" becomes "2.5" and "3.00" becomes "3". A tiny negative value rounds to "-0"
// and is written as "0".
void write_number(std::string& out, double v, std::uint32_t precision) {
  std::string text = fmt::format("{:.{}f}", v, precision);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  out += text;
}

void write_point(std::string& out, Point p, std::uint32_t precision) {
  write_number(out, p.x, precision);
  out += ' ';
  write_number(out, p.y, precision);
}

}  // namespace

core::Error tracer_error(std::string_view text) {
  return core::error_with_detail(core::ErrorKind::EncodeFailed, kOperation, {}, text);
}

core::Error cancelled_error() {
  return core::error_with_detail(core::ErrorKind::Cancelled, kOperation, {}, kCancelledText);
}

// The start counts as one point, a cubic adds its two handles and its end, a straight segment its
// end. The closing segment counts too, so a triangle from straight_outline has 4 points.
std::uint64_t Outline::point_count() const {
  std::uint64_t n = 1;
  for (const Segment& s : segments) n += s.cubic ? 3 : 1;
  return n;
}

// Checks the settings in order and reports the first one out of range, so a Tracer made here holds
// only settings within these limits.
core::Result<Tracer> configure(const TraceSettings& s) {
  auto unsupported = [](std::string_view what) {
    return std::unexpected(core::error_with_detail(core::ErrorKind::InvalidOptions, kOperation, {},
                                                   fmt::format("{}{}", kUnsupportedPrefix, what)));
  };
  if (s.color_precision < 1 || s.color_precision > 8) return unsupported("color_precision must be 1 to 8");
  if (s.layer_difference < 0 || s.layer_difference > 255) return unsupported("layer_difference must be 0 to 255");
  if (s.corner_threshold < 0 || s.corner_threshold > 180) return unsupported("corner_threshold must be 0 to 180");
  if (s.splice_threshold < 0 || s.splice_threshold > 180) return unsupported("splice_threshold must be 0 to 180");
  // NaN is not below 0 and would pass the second comparison, so finiteness is tested as well.
  if (!std::isfinite(s.length_threshold) || s.length_threshold < 0)
    return unsupported("length_threshold must be a finite number not below 0");
  if (s.max_iterations < 1 || s.max_iterations > 1000) return unsupported("max_iterations must be 1 to 1000");
  if (s.path_precision > 16) return unsupported("path_precision must be 0 to 16");
  if (s.filter_speckle > 65535) return unsupported("filter_speckle must be 0 to 65535");
  return Tracer(s);
}

// Stops at the first region after a stop request and then returns only the Cancelled error, no
// partial list. Progress rises strictly from 0 during the loop, and 1.0 is reported only when the
// work was not cancelled.
core::Result<std::vector<TracedPath>> fit_paths(const TraceLayers& layers, const TraceSettings& settings,
                                                const std::atomic<bool>& stop, const FitProgress& progress) {
  std::vector<TracedPath> paths;
  paths.reserve(layers.regions.size());
  const double w = layers.width, h = layers.height;
  double last = -1;
  for (std::size_t r = 0; r < layers.regions.size(); ++r) {
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(cancelled_error());
    const double f = static_cast<double>(r) / static_cast<double>(layers.regions.size());
    if (progress && f > last) {
      last = f;
      progress(f);
    }
    const TracedRegion& region = layers.regions[r];
    TracedPath path;
    // A cluster number without a colour gets the default Rgb instead of reading past the end.
    path.color = region.cluster < layers.colors.size() ? layers.colors[region.cluster] : Rgb{};
    path.precision = settings.path_precision;
    for (const auto& loop : region.loops) {
      // Fewer than three points enclose no area. The skip also means straight_outline does not
      // meet an empty list.
      if (loop.size() < 3) continue;
      Outline o;
      if (settings.mode == PathMode::Pixels) {
        std::vector<Point> pts;
        for (const IntPoint& p : loop) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
        o = straight_outline(pts);
      } else if (settings.mode == PathMode::Polygon) {
        o = straight_outline(simplify(loop));
      } else {
        o = spline_outline(simplify(loop), settings, w, h);
      }
      // Start and end points go through the same clamp, so a closing end that equalled the start
      // still does, as path_data needs to recognise it.
      o.start = clamp_point(o.start, w, h);
      for (Segment& s : o.segments) {
        s.c1 = clamp_point(s.c1, w, h);
        s.c2 = clamp_point(s.c2, w, h);
        s.end = clamp_point(s.end, w, h);
      }
      path.outlines.push_back(std::move(o));
    }
    // Regions without a usable loop are left out, so the index of a path need not be the index of
    // its region.
    if (!path.outlines.empty()) paths.push_back(std::move(path));
  }
  if (stop.load(std::memory_order_relaxed)) return std::unexpected(cancelled_error());
  if (progress) progress(1.0);
  return paths;
}

// Writes each outline as its own subpath, from M to Z. A triangle of (0,0), (4,0), (4,4) at
// precision 0 becomes "M0 0 L4 0 L4 4 Z". A closing curve is written out before the Z, since Z
// alone draws a straight line.
std::string path_data(const TracedPath& path) {
  std::string d;
  for (const Outline& o : path.outlines) {
    if (!d.empty()) d += ' ';
    d += 'M';
    write_point(d, o.start, path.precision);
    for (std::size_t i = 0; i < o.segments.size(); ++i) {
      const Segment& s = o.segments[i];
      // The closing straight segment is the Z.
      if (!s.cubic && i + 1 == o.segments.size() && s.end == o.start) break;
      if (s.cubic) {
        d += " C";
        write_point(d, s.c1, path.precision);
        d += ' ';
        write_point(d, s.c2, path.precision);
        d += ' ';
      } else {
        d += " L";
      }
      write_point(d, s.end, path.precision);
    }
    d += " Z";
  }
  return d;
}

// The view box equals the size in pixels, so path coordinates are image pixels. Each colour
// channel takes two hex digits: 255, 0, 10 gives "#ff000a".
std::string one_path_document(const TracedPath& path, std::uint32_t width, std::uint32_t height) {
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
      "<path d=\"{2}\" fill=\"#{3:02x}{4:02x}{5:02x}\"/>\n</svg>\n",
      width, height, path_data(path), path.color.r, path.color.g, path.color.b);
}

}  // namespace quorvanta::vector::trace
