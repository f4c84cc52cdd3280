#include "desktop/editor/canvas/media_ruler.h"

#include <fmt/format.h>

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvanta::desktop::editor {
namespace {

QColor qcolor(int r, int g, int b, double opacity = 1.0) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QFont ruler_font() {
  QFont font("Inter");
  font.setPixelSize(12);
  return font;
}

}  // namespace

double media_ruler_step(double duration) {
  static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300};
  for (const double step : kSteps) {
    if (duration / step <= 7) return step;
  }
  return 600;
}

std::pair<double, double> media_waveform_band(const RulerModel& model, double height) {
  if (model.audio_only) return {24, height - 30};
  return {70, 44};
}

void media_draw_ruler_waveform(QPainter& painter, const RulerModel& model, bool dark, float width, float height) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor label = dark ? qcolor(176, 185, 200) : qcolor(86, 98, 116);
  const QColor empty_line = dark ? qcolor(58, 66, 80) : qcolor(213, 219, 229);
  const QColor bar = dark ? qcolor(144, 176, 255, 0.3) : qcolor(36, 87, 214, 0.3);
  const double span = std::max(static_cast<double>(width) - 16, 1.0);
  painter.setFont(ruler_font());

  if (model.duration && *model.duration > 0) {
    const double d = *model.duration;
    const double step = media_ruler_step(d);
    painter.setPen(label);
    int labels = 0;
    for (double t = 0; t <= d && labels < 8; t += step, ++labels) {
      const auto whole = static_cast<std::uint64_t>(t);
      const std::string text = fmt::format("{}:{:02}", whole / 60, whole % 60);
      const double x = std::clamp(t / std::max(d, 0.001) * span + 8 - 14, 8.0,
                                  std::max(static_cast<double>(width) - 42, 8.0));
      painter.drawText(QRectF(x, 0, 60, 12 * 1.2), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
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
    painter.setBrush(bar);
    const double n = static_cast<double>(model.waveform.size());
    const double bar_width = std::max(span / std::max(n, 1.0), 0.5);
    for (std::size_t i = 0; i < model.waveform.size(); ++i) {
      const auto [lo, hi] = model.waveform[i];
      const double x = static_cast<double>(i) / std::max(n, 1.0) * span + 8;
      const double y = band_top + (1 - hi) * band_height / 2;
      const double h = std::max((hi - lo) * band_height / 2, 1.0);
      painter.drawRect(QRectF(x, y, bar_width, h));
    }
  }
  painter.restore();
}

void spinner_draw(QPainter& painter, std::uint8_t step, ui::Color color, const ui::Rect& bounds) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const double u = std::min(bounds.width, bounds.height) / 24;
  const double cx = bounds.x + bounds.width / 2, cy = bounds.y + bounds.height / 2;
  for (int i = 0; i < 12; ++i) {
    const double angle = i * 2 * std::numbers::pi / 12;
    QColor c = QColor::fromRgbF(color.r, color.g, color.b);
    c.setAlphaF(static_cast<float>((((i - step + 12) % 12) + 1) / 12.0));
    painter.setBrush(c);
    painter.drawEllipse(QPointF(cx + 9 * u * std::cos(angle), cy + 9 * u * std::sin(angle)), 1.8 * u, 1.8 * u);
  }
  painter.restore();
}

}  // namespace quorvanta::desktop::editor
