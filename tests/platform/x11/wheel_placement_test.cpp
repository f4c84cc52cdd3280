/*
 * Checks where the wheel window goes: wheel_geometry centres it on the gesture's point at a given
 * scale, clamp_wheel_geometry moves it into a monitor's area, and monitor_under picks the monitor.
 * The cases cover rounding, saturation, wheels larger than the area and overlapping monitors.
 */
#include "platform/x11/wheel_placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvanta::platform {
namespace {

struct GeometryCase {
  const char* name;
  GesturePoint point;
  double scale;
  WheelGeometry expected;
};

class WheelGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(WheelGeometryTest, AroundThePoint) {
  EXPECT_EQ(wheel_geometry(GetParam().point, GetParam().scale), GetParam().expected);
}

constexpr auto kMaxI32 = std::numeric_limits<std::int32_t>::max();
constexpr auto kMinI32 = std::numeric_limits<std::int32_t>::min();

// In scale_two the point sits 218 × 2 = 436 px in from the left and top: 1000 - 436 = 564 and 600
// - 436 = 164, with a size of 872 × 1040. An origin beyond 32 bits stops at the type's limit and
// does not wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, WheelGeometryTest,
    ::testing::Values(
        GeometryCase{"scale_two", {1000, 600}, 2.0, {564, 164, 872, 1040}},
        GeometryCase{"scale_one", {218, 218}, 1.0, {0, 0, 436, 520}},
        // 1.25 × 218 = 272.5: halves round away from zero on both sides.
        GeometryCase{"halves_away_from_zero", {0, 545}, 1.25, {-273, 273, 545, 650}},
        GeometryCase{"saturated_origin", {1e12, -1e12}, 1.0, {kMaxI32, kMinI32, 436, 520}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClampCase {
  const char* name;
  WheelGeometry placed;
  MonitorRect area;
  WheelGeometry expected;
};

class ClampWheelTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampWheelTest, IntoTheArea) {
  EXPECT_EQ(clamp_wheel_geometry(GetParam().placed, GetParam().area), GetParam().expected);
}

// bottom_right ends at 1920 - 436 = 1484 and 1080 - 520 = 560. When the wheel is taller than the
// area, 1024 - 1040 is negative and the top edge wins, so y is 0. The size is never changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampWheelTest,
    ::testing::Values(
        ClampCase{"inside", {100, 100, 436, 520}, {0, 0, 1920, 1080}, {100, 100, 436, 520}},
        ClampCase{"bottom_right", {1632, 782, 436, 520}, {0, 0, 1920, 1080}, {1484, 560, 436, 520}},
        ClampCase{"top_left", {-150, -200, 436, 520}, {0, 0, 1920, 1080}, {0, 0, 436, 520}},
        // A second monitor to the right, with a panel of 30 px on top.
        ClampCase{"second_monitor", {1800, 0, 436, 520}, {1920, 30, 1280, 994}, {1920, 30, 436, 520}},
        ClampCase{"taller_than_area", {10, 300, 872, 1040}, {0, 0, 1280, 1024}, {10, 0, 872, 1040}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorUnder, FirstContainingMonitorRightEdgeExcluded) {
  // The second and third monitors overlap from x = 150 to 199. The scales serve as labels: x = 160
  // lies in both, and the earlier entry must win.
  const std::vector<MonitorRect> monitors{{0, 0, 100, 100, 1.0}, {100, 0, 100, 100, 2.0},
                                          {150, 0, 100, 100, 3.0}};
  EXPECT_EQ(monitor_under(monitors, 99, 99)->scale, 1.0);
  EXPECT_EQ(monitor_under(monitors, 100, 0)->scale, 2.0);
  EXPECT_EQ(monitor_under(monitors, 160, 0)->scale, 2.0);
  EXPECT_EQ(monitor_under(monitors, 250, 0), nullptr);
  EXPECT_EQ(monitor_under(monitors, 0, 100), nullptr);
}

}  // namespace
}  // namespace quorvanta::platform
