/*
 * Computes and paints a rounded progress bar. The state is first turned into a horizontal span,
 * either a share of the width or a sliding segment, and the span into a polygon that follows the
 * track's rounded ends. The track is painted first and the fill over it.
 */
#include "desktop/drawing/progress_bar.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvanta::desktop::drawing {
namespace {

// Sampling steps along each rounded end.
constexpr int kCornerSteps = 16;

// How far the rounded track's edge lies inside the top (and the bottom) at
// x, for a corner radius r.
double corner_inset(double x, double width) {
  // The distance to the nearer end decides, so both ends share one formula. The inset is r at the
  // very end, about 0.13r at half the radius and 0 from r onwards.
  const double t = std::min(x, width - x);
  if (t >= kProgressBarRadius) return 0.0;
  const double r = kProgressBarRadius;
  // Clamping at zero keeps dx within r, so an x outside the bar cannot make the root's argument
  // negative.
  const double dx = r - std::max(t, 0.0);
  return r - std::sqrt(r * r - dx * dx);
}

}  // namespace

ProgressBarColors progress_bar_colors(bool dark, float opacity) {
  const float a = std::clamp(opacity, 0.0f, 1.0f);
  if (dark) {
    return {QColor::fromRgbF(0.1647f, 0.1882f, 0.2314f, a), QColor::fromRgbF(0.5647f, 0.6902f, 1.0f, a)};
  }
  return {QColor::fromRgbF(0.9490f, 0.9569f, 0.9725f, a), QColor::fromRgbF(0.1412f, 0.3412f, 0.8392f, a)};
}

std::optional<std::pair<double, double>> progress_bar_span(const ProgressBarState& state,
                                                           double width) {
  double start = 0;
  double end = 0;
  // A fraction that is NaN or infinite falls through to the sliding segment.
  if (state.kind == kProgressDeterminate && std::isfinite(state.fraction)) {
    end = std::clamp(static_cast<double>(state.fraction), 0.0, 1.0) * width;
  } else {
    const double length = width / 3.0;
    // The swing runs from 0 to 2 and a still bar takes the middle: at width 300 the segment is 100
    // long, starts between 0 and 200, and rests at 100.
    const double swing = state.still ? 1.0 : std::sin(static_cast<double>(state.phase)) + 1.0;
    start = (width - length) * swing * 0.5;
    end = start + length;
  }
  // Written as a negation so that a NaN span is refused along with an empty one.
  if (!(end - start > 0.0)) return std::nullopt;
  return std::pair{start, end};
}

QPolygonF progress_bar_fill_path(double start, double end, double width, double height) {
  std::vector<double> xs{start, end};
  for (int j = 0; j <= kCornerSteps; ++j) {
    const double d = j * kProgressBarRadius / kCornerSteps;
    // Only samples strictly inside the span are added, at both ends of the bar; between the
    // corners the edge is straight and needs none.
    if (start < d && d < end) xs.push_back(d);
    if (start < width - d && width - d < end) xs.push_back(width - d);
  }
  std::sort(xs.begin(), xs.end());
  QPolygonF outline;
  outline.reserve(static_cast<qsizetype>(xs.size() * 2));
  for (double x : xs) outline << QPointF(x, corner_inset(x, width));
  // The bottom edge is walked from right to left, so the points form one closed outline without
  // crossing.
  for (auto it = xs.rbegin(); it != xs.rend(); ++it) {
    outline << QPointF(*it, height - corner_inset(*it, width));
  }
  return outline;
}

void progress_bar_draw(QPainter& painter, const ProgressBarState& state, double width,
                       double height, bool dark) {
  progress_bar_draw(painter, state, width, height, progress_bar_colors(dark, state.opacity));
}

void progress_bar_draw(QPainter& painter, const ProgressBarState& state, double width,
                       double height, const ProgressBarColors& colors) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QPainterPath track;
  track.addRoundedRect(QRectF(0, 0, width, height), kProgressBarRadius, kProgressBarRadius);
  painter.fillPath(track, colors.track);
  if (const auto span = progress_bar_span(state, width)) {
    painter.setBrush(colors.fill);
    painter.drawPolygon(progress_bar_fill_path(span->first, span->second, width, height));
  }
  painter.restore();
}

}  // namespace quorvanta::desktop::drawing
