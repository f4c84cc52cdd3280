/*
 * Draws progress bars into an off-screen image and compares sampled pixels with the expected theme
 * colours, then checks the geometry functions without any painting. The state helpers build the
 * input, paint turns it into an image, and the colour helpers read the middle row. Span and
 * outline tests call their functions directly, because exact edges can't be read from antialiased
 * pixels.
 */
#include "desktop/drawing/progress_bar.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvanta::desktop::drawing {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 6;

const QRgb kLightTrack = qRgb(0xF2, 0xF4, 0xF8);
const QRgb kLightFill = qRgb(0x24, 0x57, 0xD6);
const QRgb kDarkTrack = qRgb(0x2A, 0x30, 0x3B);
const QRgb kDarkFill = qRgb(0x90, 0xB0, 0xFF);

QImage paint(const ProgressBarState& state, bool dark = false) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels; starting from transparent makes the later alpha checks
  // meaningful.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  progress_bar_draw(painter, state, kWidth, kHeight, dark);
  // Releases the image before it is returned, while the painter is still in scope.
  painter.end();
  return image;
}

// Whether the pixel on the middle row at x has the colour, within rounding.
bool has_colour(const QImage& image, int x, QRgb expected, int alpha = 255) {
  // pixel() gives colour not multiplied by alpha, so a faded bar still compares with the
  // full-strength colour and alpha is judged separately.
  const QRgb got = image.pixel(x, kHeight / 2);
  return std::abs(qRed(got) - qRed(expected)) <= 2 && std::abs(qGreen(got) - qGreen(expected)) <= 2 &&
         std::abs(qBlue(got) - qBlue(expected)) <= 2 && std::abs(qAlpha(got) - alpha) <= 1;
}

// `top` at half opacity drawn over `bottom` at half opacity.
QRgb half_over_half(QRgb top, QRgb bottom) {
  // The top contributes 1/2 and the bottom 1/2 × 1/2 = 1/4, so after dividing by the total of 3/4
  // the weights are 2/3 and 1/3. Adding 1 rounds to nearest: red 36 over 242 gives 315 / 3 = 105.
  const auto mix = [](int t, int b) { return (2 * t + b + 1) / 3; };
  return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
              mix(qBlue(top), qBlue(bottom)));
}

// Looks for fully opaque fill on the middle row; a blended edge pixel does not count.
bool any_fill(const QImage& image, QRgb fill) {
  for (int x = 0; x < kWidth; ++x) {
    if (has_colour(image, x, fill)) return true;
  }
  return false;
}

// The values are positional, so both helpers depend on the field order of ProgressBarState.
ProgressBarState determinate(float fraction) { return {kProgressDeterminate, fraction, 1, 0, false}; }
ProgressBarState swinging(float phase, bool still = false) { return {0, 0, 1, phase, still}; }

TEST(ProgressBarDraw, FillsTheKnownFraction) {
  const QImage half = paint(determinate(0.5f));
  EXPECT_TRUE(has_colour(half, 5, kLightFill));
  // The fill ends at 0.5 × 120 = 60; 58 and 61 lie on either side, clear of the edge itself.
  EXPECT_TRUE(has_colour(half, 58, kLightFill));
  EXPECT_TRUE(has_colour(half, 61, kLightTrack));
  EXPECT_TRUE(has_colour(half, 115, kLightTrack));

  for (float nothing : {0.0f, -0.5f}) EXPECT_FALSE(any_fill(paint(determinate(nothing)), kLightFill));

  // A fraction above 1 fills the whole bar and no more.
  const QImage over = paint(determinate(3.0f));
  for (int x : {1, 60, 118}) EXPECT_TRUE(has_colour(over, x, kLightFill)) << x;
}

TEST(ProgressBarDraw, SwingsAThirdOfTheTrackWithoutAFraction) {
  struct Case {
    ProgressBarState state;
    // -1 marks a side with no track to sample, because the fill touches that end.
    int inside, outside_left, outside_right;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float half_pi = std::numbers::pi_v<float> / 2;
  // A third of the track is 40 px: centred it covers 40 to 80, at the left end 0 to 40, at the
  // right end 80 to 120.
  const Case cases[] = {
      {swinging(0), 60, 35, 85},                        // sin 0: centred
      {swinging(2.5f, true), 60, 35, 85},               // still: centred whatever the phase
      {determinate(nan), 60, 35, 85},                   // no finite fraction
      {{7, 0.9f, 1, 0, false}, 60, 35, 85},             // not determinate: fraction ignored
      {swinging(-half_pi), 20, -1, 45},                 // the left end
      {swinging(half_pi), 100, 75, -1},                 // the right end
  };
  for (const Case& c : cases) {
    const QImage image = paint(c.state);
    EXPECT_TRUE(has_colour(image, c.inside, kLightFill)) << c.state.phase;
    if (c.outside_left >= 0) {
      EXPECT_TRUE(has_colour(image, c.outside_left, kLightTrack)) << c.state.phase;
    }
    if (c.outside_right >= 0) {
      EXPECT_TRUE(has_colour(image, c.outside_right, kLightTrack)) << c.state.phase;
    }
  }
  // The samples above leave about 5 px of slack, so the exact edges are checked here, with a
  // non-zero phase that must be ignored.
  const auto still = progress_bar_span(swinging(1.0f, true), kWidth);
  ASSERT_TRUE(still);
  EXPECT_DOUBLE_EQ(still->first, 40);
  EXPECT_DOUBLE_EQ(still->second, 80);
}

TEST(ProgressBarDraw, UsesTheThemeAndTheOpacity) {
  const QImage dark = paint(determinate(0.5f), true);
  EXPECT_TRUE(has_colour(dark, 30, kDarkFill));
  EXPECT_TRUE(has_colour(dark, 90, kDarkTrack));

  ProgressBarState faded = determinate(0.5f);
  faded.opacity = 0.5f;
  const QImage image = paint(faded);
  // Both colours carry the opacity; the fill lies over the track.
  EXPECT_TRUE(has_colour(image, 30, half_over_half(kLightFill, kLightTrack), 191));
  // The track alone has alpha 0.5 × 255, about 128; under the fill it is 0.75 × 255, about 191.
  EXPECT_TRUE(has_colour(image, 90, kLightTrack, 128));
}

TEST(ProgressBarDraw, RoundsTheTrackEnds) {
  const QImage image = paint(determinate(1.0f));
  // The corner pixels lie mostly outside the rounded outline.
  EXPECT_LT(qAlpha(image.pixel(0, 0)), 128);
  EXPECT_LT(qAlpha(image.pixel(kWidth - 1, kHeight - 1)), 128);
  // Away from the ends the top row is fully covered, so the rounding is confined to the corners.
  EXPECT_EQ(qAlpha(image.pixel(kWidth / 2, 0)), 255);
}

TEST(ProgressBarFillPath, FollowsTheCornerOnlyNearTheEnds) {
  // Ends well inside the track: square ends, top at 0 and bottom at the height.
  const QPolygonF square = progress_bar_fill_path(40, 80, kWidth, kHeight);
  ASSERT_EQ(square.size(), 4);
  // Points run along the top from left to right, then back along the bottom.
  EXPECT_EQ(square[0], QPointF(40, 0));
  EXPECT_EQ(square[1], QPointF(80, 0));
  EXPECT_EQ(square[2], QPointF(80, kHeight));
  EXPECT_EQ(square[3], QPointF(40, kHeight));

  // Ending 1 px before the right end: inset by 3 - sqrt(9 - 4) there.
  const QPolygonF near_end = progress_bar_fill_path(0, kWidth - 1, kWidth, kHeight);
  // The corner's centre is 3 px from the end, so this point is 2 px from it horizontally: 3 -
  // sqrt(5) is about 0.76.
  const double inset = 3 - std::sqrt(5.0);
  // The top edge comes first in the polygon, so the first match is the top point, not the bottom
  // one at the same x.
  const auto top_end = std::find_if(near_end.begin(), near_end.end(),
                                    [](const QPointF& p) { return p.x() == kWidth - 1; });
  ASSERT_NE(top_end, near_end.end());
  EXPECT_NEAR(top_end->y(), inset, 1e-9);
  EXPECT_NEAR(near_end.front().y(), 3.0, 1e-9) << "the left end starts at the corner's middle";
  // Samples every 3/16 px inside both corners, at most 36 positions in all.
  EXPECT_LE(near_end.size(), 2 * 36);
  const QPolygonF full = progress_bar_fill_path(0, kWidth, kWidth, kHeight);
  // A 3 px corner in 3/16 px steps takes 16 steps; 2 + 2 × 16 = 34 positions, each with a top and
  // a bottom point, make 68.
  EXPECT_EQ(full.size(), 2 * (2 + 2 * 16));
  for (const QPointF& p : full) {
    EXPECT_GE(p.y(), 0);
    EXPECT_LE(p.y(), kHeight);
  }
}

TEST(ProgressBarSpan, IsEmptyForNothingToFill) {
  EXPECT_FALSE(progress_bar_span(determinate(0), kWidth));
  // With zero width even a swinging bar has no span.
  EXPECT_FALSE(progress_bar_span(swinging(0), 0));
  const auto half = progress_bar_span(determinate(0.25f), kWidth);
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ(half->second, 30);
}

}  // namespace
}  // namespace quorvanta::desktop::drawing
