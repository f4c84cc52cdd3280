#include <gtest/gtest.h>

#include "desktop/drawing/rounded_frame.h"

namespace quorvanta::desktop::drawing {
namespace {

// The corner radius is min(width / 2, height / 2, 12): a point just inside
// the rounded corner's square but outside its arc lies outside the frame.
TEST(RoundedFrame, CornersAreRoundedByTheSmallerOfHalfASideAndTwelve) {
  struct Case {
    double width, height, radius;
  };
  for (const Case c : {Case{180, 180, 12}, Case{40, 16, 8}, Case{10, 100, 5}}) {
    const QPainterPath path = rounded_frame_path(c.width, c.height);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, c.width, c.height));
    const double inset = c.radius * 0.2;  // inside the corner square, outside the arc
    EXPECT_FALSE(path.contains(QPointF(inset, inset))) << c.width << "x" << c.height;
    EXPECT_TRUE(path.contains(QPointF(c.radius, c.radius)));
    EXPECT_TRUE(path.contains(QPointF(c.width / 2, 0.5)));
  }
  EXPECT_TRUE(rounded_frame_path(0, 10).isEmpty());
}

}  // namespace
}  // namespace quorvanta::desktop::drawing
