// The progress window's job bar: a thin rounded track and a fill that covers
// the known fraction, or a third of the track swinging from side to side
// while no fraction is known.
//
// The drawing keeps no state: the caller hands in the state on every frame.
// Pure functions of their arguments; a painter belongs to one thread.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPolygonF>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/ui/element.h"

namespace quorvanta::desktop::drawing {

struct ProgressBarState {
  std::uint32_t kind = 0;  // 1 = determinate; anything else = indeterminate
  float fraction = 0;      // 0 to 1, determinate only
  float opacity = 1;       // alpha of both the track and the fill
  float phase = 0;         // radians, drives the indeterminate motion
  bool still = false;      // the indeterminate fill stays centred
};

inline constexpr std::uint32_t kProgressDeterminate = 1;
inline constexpr double kProgressBarRadius = 3.0;

struct ProgressBarColors {
  QColor track;
  QColor fill;
};

// The theme's colours (light or dark) with alpha = opacity.
ProgressBarColors progress_bar_colors(bool dark, float opacity);

// The fill's horizontal span [start, end] on a track `width` wide; nothing
// when it is empty.
std::optional<std::pair<double, double>> progress_bar_span(const ProgressBarState& state,
                                                           double width);

// The closed outline of the fill over [start, end]: along the top from start
// to end and back along the bottom, inset near the track's ends so that the
// fill follows the rounded corners.
QPolygonF progress_bar_fill_path(double start, double end, double width, double height);

// Paints the bar into the rectangle (0, 0, width, height) of the painter.
void progress_bar_draw(QPainter& painter, const ProgressBarState& state, double width,
                       double height, bool dark);
void progress_bar_draw(QPainter& painter, const ProgressBarState& state, double width,
                       double height, const ProgressBarColors& colors);

// A canvas program that draws one state; the HUD builds a new one per frame.
template <class Msg>
class ProgressBarCanvas final : public ui::CanvasProgram<Msg> {
 public:
  ProgressBarCanvas(ProgressBarState state, bool dark) : state_(state), dark_(dark) {}
  void draw(QPainter& painter, const ui::Rect& bounds, std::optional<ui::Point>) const override {
    progress_bar_draw(painter, state_, bounds.width, bounds.height, dark_);
  }

 private:
  ProgressBarState state_;
  bool dark_;
};

}  // namespace quorvanta::desktop::drawing
