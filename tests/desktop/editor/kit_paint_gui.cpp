// The editor kit's painting, offscreen: the timeline ruler and waveform
// (sound only and video bands, the empty line and "No sound") and the
// twelve-dot spinner, checked by pixel probes at the positions they are
// drawn at; the spinner's step follows its window's redraws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <string_view>

#include "desktop/editor/canvas/media_ruler.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using EditorKitPaint = ui::testing::QtTest;

QImage paint(const RulerModel& model, bool dark, int width = 400, int height = 140) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  QPainter painter(&image);
  media_draw_ruler_waveform(painter, model, dark, static_cast<float>(width), static_cast<float>(height));
  return image;
}

// Whether any pixel of the rectangle differs from the background.
bool inked(const QImage& image, int x, int y, int w, int h, QRgb background) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) {
      if (image.pixel(i, j) != background) return true;
    }
  }
  return false;
}

TEST_F(EditorKitPaint, RulerStepsFollowTheDuration) {
  struct Case {
    double duration, step;
  };
  // Past 70 minutes the steps grow to 15, 30 and 60 minutes, then hours.
  constexpr Case kCases[] = {{6, 1},          {30, 5},           {70 * 60, 600},     {80 * 60, 900},
                             {2 * 3600, 1800}, {3 * 3600, 1800},  {7 * 3600, 3600},   {10 * 3600, 7200},
                             {30 * 3600, 18000}};
  for (const Case& c : kCases) EXPECT_EQ(media_ruler_step(c.duration), c.step) << c.duration;
}

TEST_F(EditorKitPaint, RulerLabelsReadHoursPastAnHour) {
  struct Case {
    double seconds, duration;
    std::string_view label;
  };
  constexpr Case kCases[] = {
      {0, 59 * 60, "0:00"},          {600, 59 * 60, "10:00"},         {0, 2 * 3600, "0:00:00"},
      {5400, 2 * 3600, "1:30:00"},   {7199.9, 2 * 3600, "1:59:59"},  {36000, 10 * 3600, "10:00:00"},
      {4 * 3600 + 61, 10 * 3600, "4:01:01"},
  };
  for (const Case& c : kCases) EXPECT_EQ(media_ruler_label(c.seconds, c.duration), c.label) << c.seconds;
}

TEST_F(EditorKitPaint, TheLastHourLabelStaysInsideTheCanvas) {
  // Ten hours on 400 px: labels every two hours up to "10:00:00", the last
  // one drawn whole before the right edge.
  const QImage ten = paint(RulerModel{10 * 3600.0, true, true, {}}, false);
  EXPECT_TRUE(inked(ten, 330, 0, 60, 14, qRgb(255, 255, 255)));
  EXPECT_FALSE(inked(ten, 396, 0, 4, 14, qRgb(255, 255, 255)));
}

TEST_F(EditorKitPaint, AudioOnlyBandsFillTheCanvasAndVideoBandsSitBelowThePicture) {
  RulerModel audio{60.0, true, true, std::vector<std::pair<float, float>>(100, {-1.0f, 1.0f})};
  const QImage a = paint(audio, false);
  // The band starts at 24 and is 140 − 30 high: bars cover rows 24..133.
  EXPECT_TRUE(inked(a, 100, 30, 1, 1, qRgb(255, 255, 255)));
  EXPECT_TRUE(inked(a, 100, 130, 1, 1, qRgb(255, 255, 255)));
  EXPECT_FALSE(inked(a, 100, 137, 1, 1, qRgb(255, 255, 255)));
  // The first label sits at the top-left, the bars in the accent at 0.3.
  EXPECT_TRUE(inked(a, 8, 0, 30, 14, qRgb(255, 255, 255)));
  const QColor bar = a.pixelColor(200, 60);
  EXPECT_GT(bar.blue(), bar.red());

  RulerModel video{60.0, false, true, std::vector<std::pair<float, float>>(100, {-1.0f, 1.0f})};
  const QImage v = paint(video, true);
  EXPECT_TRUE(inked(v, 200, 72, 1, 1, qRgb(0, 0, 0)));
  EXPECT_TRUE(inked(v, 200, 112, 1, 1, qRgb(0, 0, 0)));
  EXPECT_FALSE(inked(v, 200, 60, 1, 1, qRgb(0, 0, 0)));
  EXPECT_FALSE(inked(v, 200, 120, 1, 1, qRgb(0, 0, 0)));
}

TEST_F(EditorKitPaint, WithoutWaveformALineAndNoSound) {
  const QImage silent = paint(RulerModel{60.0, false, false, {}}, false);
  // The line across the band's middle (70 + 22), from x 8.
  EXPECT_EQ(silent.pixelColor(300, 92), QColor(213, 219, 229));
  EXPECT_FALSE(inked(silent, 2, 92, 4, 1, qRgb(255, 255, 255)));
  // "No sound" centred at (200, 76).
  EXPECT_TRUE(inked(silent, 170, 70, 60, 12, qRgb(255, 255, 255)));
  const QImage sound = paint(RulerModel{60.0, false, true, {}}, false);
  EXPECT_FALSE(inked(sound, 170, 70, 60, 12, qRgb(255, 255, 255)));
}

TEST_F(EditorKitPaint, SpinnerDotsBrightestJustBehindTheStep) {
  const int side = 240;
  const auto dot_alpha = [&](std::uint8_t step, int i) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    spinner_draw(painter, step, ui::Color::rgb8(36, 87, 214), ui::Rect{0, 0, side, side});
    painter.end();
    const double u = side / 24.0, angle = i * 2 * std::numbers::pi / 12;
    return qAlpha(image.pixel(static_cast<int>(side / 2 + 9 * u * std::cos(angle)),
                              static_cast<int>(side / 2 + 9 * u * std::sin(angle))));
  };
  EXPECT_EQ(dot_alpha(3, 2), 255);  // the dot behind step 3
  EXPECT_NEAR(dot_alpha(3, 3), 255 / 12, 2);
  EXPECT_GT(dot_alpha(3, 2), dot_alpha(3, 1));
  EXPECT_EQ(dot_alpha(0, 11), 255);
}

TEST_F(EditorKitPaint, SpinnerAdvancesOnceARedrawAndAsksForTheNext) {
  SpinnerCanvas<int> spinner(ui::Color::rgb8(36, 87, 214));
  ui::CanvasState state = spinner.initial_state();
  ui::CanvasEvent redraw;
  redraw.type = ui::CanvasEvent::Type::RedrawRequested;
  for (int i = 1; i <= 13; ++i) {
    const auto reply = spinner.handle(state, redraw, ui::Rect{0, 0, 48, 48});
    EXPECT_EQ(std::any_cast<std::uint8_t>(state), i % 12);
    EXPECT_EQ(reply.request.redraw_after, kSpinnerInterval);
  }
  ui::CanvasEvent moved;
  const auto reply = spinner.handle(state, moved, ui::Rect{0, 0, 48, 48});
  EXPECT_EQ(std::any_cast<std::uint8_t>(state), 1);
  EXPECT_EQ(reply.request.redraw_after, std::nullopt);
}

}  // namespace
}  // namespace quorvanta::desktop::editor

