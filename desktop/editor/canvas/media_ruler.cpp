/*
 * Turns a timeline's duration and sample ranges into painted labels and bars, and draws a ring of
 * dots that fades round. The ruler painting takes its label spacing from media_ruler_step, its
 * texts from media_ruler_label and the strip for the waveform from media_waveform_band. Nothing is
 * kept between calls: both painting functions work from their arguments alone, and save the
 * painter's state first and restore it at the end.
 */
#include "desktop/editor/canvas/media_ruler.h"

#include <fmt/format.h>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace quorvanta::desktop::editor {
namespace {

QColor qcolor(int r, int g, int b, double opacity = 1.0) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// The label boxes are 12 * 1.2 high, so this pixel size and those boxes have to change together.
QFont ruler_font() {
  QFont font("Inter");
  font.setPixelSize(12);
  return font;
}

}  // namespace

// Steps are tried from the smallest up, in seconds. For 100 s, 10 gives 10 steps and is passed
// over, 15 gives 6.7 and is returned.
double media_ruler_step(double duration) {
  static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
  for (const double step : kSteps) {
    if (duration / step <= 7) return step;
  }
  // Past seven hours: whole hours, at most seven steps.
  return 3600 * std::ceil(duration / 7 / 3600);
}

// The format follows the duration, not the time itself, so labels on one ruler share a shape: 65 s
// reads 1:05 on a short clip and 0:01:05 on an hour of media. Fractions are cut off, and negative
// times count as 0 before the unsigned cast.
std::string media_ruler_label(double seconds, double duration) {
  const auto whole = static_cast<std::uint64_t>(std::max(seconds, 0.0));
  if (duration >= 3600) return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::pair<double, double> media_waveform_band(const RulerModel& model, double height) {
  // Starts 24 down and leaves 6 free at the bottom. Below a height of 30 this band height turns
  // negative.
  if (model.audio_only) return {24, height - 30};
  return {70, 44};
}

void media_draw_ruler_waveform(QPainter& painter, const RulerModel& model, bool dark, float width, float height) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor label = dark ? qcolor(176, 185, 200) : qcolor(86, 98, 116);
  const QColor empty_line = dark ? qcolor(58, 66, 80) : qcolor(213, 219, 229);
  const QColor bar = dark ? qcolor(144, 176, 255, 0.3) : qcolor(36, 87, 214, 0.3);
  // Leaves 8 pixels free on each side. The floor of 1 keeps the divisions by span below valid on a
  // very narrow canvas.
  const double span = std::max(static_cast<double>(width) - 16, 1.0);
  painter.setFont(ruler_font());

  if (model.duration && *model.duration > 0) {
    const double d = *model.duration;
    const double step = media_ruler_step(d);
    painter.setPen(label);
    const QFontMetrics metrics(painter.font());
    int labels = 0;
    // Seven steps make eight labels with the one at 0, hence the limit of 8.
    for (double t = 0; t <= d && labels < 8; t += step, ++labels) {
      const QString text = QString::fromStdString(media_ruler_label(t, d));
      // The last labels stay inside the canvas, however long they read.
      const double room = std::max(34.0, static_cast<double>(metrics.horizontalAdvance(text)) + 8);
      // A label starts 14 left of its time's position: with a width of 716 and 100 s, the label
      // for 15 s lands at 105 + 8 - 14 = 99. The inner maximum keeps the upper bound from falling
      // below 8, as std::clamp needs ordered bounds.
      const double x = std::clamp(t / std::max(d, 0.001) * span + 8 - 14, 8.0,
                                  std::max(static_cast<double>(width) - room, 8.0));
      painter.drawText(QRectF(x, 0, room + 20, 12 * 1.2), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }

  const auto [band_top, band_height] = media_waveform_band(model, height);
  painter.setPen(Qt::NoPen);
  if (model.waveform.empty()) {
    painter.setBrush(empty_line);
    painter.drawRect(QRectF(8, band_top + band_height / 2, span, 1));
    if (model.duration && !model.has_audio) {
      painter.setPen(label);
      painter.drawText(QRectF(width / 2.0 - 100, band_top + 6 - 12 * 1.2 / 2, 200, 12 * 1.2), Qt::AlignCenter,
                       QStringLiteral("No sound"));
    }
  } else {
    // One bar per pixel column, spanning every bucket the column covers,
    // composed in an image of the band and drawn with one blend. Thousands
    // of thin translucent bars painted one by one cost many frames: the
    // raster engine blends a fill a scanline piece at a time and splits
    // every large batch of pieces over its thread pool, waiting each time.
    const auto& wave = model.waveform;
    const double n = static_cast<double>(wave.size());
    const int columns = static_cast<int>(std::ceil(span));
    const int band_y = static_cast<int>(std::lround(band_top));
    // At least one row, even where the band height is 0 or negative, so the clamps on rows below
    // stay valid.
    const int rows = std::max(static_cast<int>(std::lround(band_top + band_height)) - band_y, 1);
    QImage bars(columns, rows, QImage::Format_ARGB32_Premultiplied);
    bars.fill(Qt::transparent);
    // The pixels are written directly into a premultiplied image, so the colour has to be
    // premultiplied here first.
    const QRgb ink = bar.rgba64().premultiplied().toArgb32();
    auto* const pixels = reinterpret_cast<QRgb*>(bars.bits());
    // Row distance in pixels, taken from the image itself because its rows may be padded.
    const auto stride = static_cast<std::size_t>(bars.bytesPerLine()) / sizeof(QRgb);
    for (int c = 0; c < columns; ++c) {
      const double from = c, to = std::min(from + 1, span);
      // With 1,000 buckets over a span of 400, column 10 covers 25 to 27.5 and reads buckets 25,
      // 26 and 27. With fewer buckets than columns, neighbouring columns read the same one.
      // Limiting first to the last bucket keeps first + 1 within the size, so at least one bucket
      // is read.
      const std::size_t first = std::min(static_cast<std::size_t>(std::floor(from / span * n)), wave.size() - 1);
      const std::size_t last = std::clamp(static_cast<std::size_t>(std::ceil(to / span * n)), first + 1, wave.size());
      float lo = wave[first].first, hi = wave[first].second;
      for (std::size_t i = first + 1; i < last; ++i) {
        lo = std::min(lo, wave[i].first);
        hi = std::max(hi, wave[i].second);
      }
      // A value of 1 lies at the band's top and -1 at its bottom. In a band at 70 with height 44,
      // the pair -0.5 and 0.5 gives y = 81 and h = 22, so rows 11 to 32 are filled. Silence still
      // gets a bar one pixel high.
      const double y = band_top + (1 - hi) * band_height / 2;
      const double h = std::max((hi - lo) * band_height / 2, 1.0);
      const int top = std::clamp(static_cast<int>(std::lround(y)) - band_y, 0, rows - 1);
      const int bottom = std::clamp(static_cast<int>(std::lround(y + h)) - band_y, top + 1, rows);
      QRgb* column = pixels + static_cast<std::size_t>(c);
      for (int row = top; row < bottom; ++row) column[static_cast<std::size_t>(row) * stride] = ink;
    }
    painter.drawImage(QPoint(8, band_y), bars);
  }
  painter.restore();
}

void spinner_draw(QPainter& painter, std::uint8_t step, ui::Color color, const ui::Rect& bounds) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // Sizes are in 24ths of the shorter side: dots of radius 1.8 on a circle of radius 9 reach 10.8,
  // inside the half side of 12.
  const double u = std::min(bounds.width, bounds.height) / 24;
  const double cx = bounds.x + bounds.width / 2, cy = bounds.y + bounds.height / 2;
  for (int i = 0; i < 12; ++i) {
    const double angle = i * 2 * std::numbers::pi / 12;
    QColor c = QColor::fromRgbF(color.r, color.g, color.b);
    // Opacity climbs round the ring from 1/12 at the dot numbered step to full at the one before
    // it: for step 3, dot 3 gets 1/12 and dot 2 gets 12/12. Adding 12 keeps the remainder from
    // going negative for steps up to 12.
    c.setAlphaF(static_cast<float>((((i - step + 12) % 12) + 1) / 12.0));
    painter.setBrush(c);
    painter.drawEllipse(QPointF(cx + 9 * u * std::cos(angle), cy + 9 * u * std::sin(angle)), 1.8 * u, 1.8 * u);
  }
  painter.restore();
}

}  // namespace quorvanta::desktop::editor
