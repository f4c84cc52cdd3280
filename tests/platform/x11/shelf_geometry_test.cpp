/*
 * Checks the shelf's geometry on plain numbers, without an X server: which monitor a point belongs
 * to, and which part of a monitor the work area leaves free. Monitor origins are always in pixels,
 * while sizes may be divided by the monitor's scale, and most cases here test that mixture. The
 * last test fixes the texts of placement errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/x11/shelf_display.h"

namespace quorvanta::platform {
namespace {

// Fields are x, y, width, height and scale. The second monitor starts where the first one ends and
// measures 1920 by 1080 in logical units.
const std::vector<MonitorRect> kTwoMonitors{
    {0, 0, 1920, 1080, 1.0},
    {1920, 0, 3840, 2160, 2.0},
};

TEST(PickMonitor, ContainingWinsThenNearestThenEarlier) {
  auto inside = pick_monitor(kTwoMonitors, false, 100, 100);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->x, 0);

  // The right edge of the first monitor belongs to the second one.
  auto edge = pick_monitor(kTwoMonitors, false, 1920, 10);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->x, 1920);

  // Below both: the nearer one.
  auto below = pick_monitor(kTwoMonitors, false, 2500, 3000);
  ASSERT_TRUE(below);
  // The point is 3000 - 2160 = 840 below the second monitor, but 1920 below the first and 580 to
  // its right.
  EXPECT_EQ(below->x, 1920);

  // Equal distances: the earlier monitor.
  const std::vector<MonitorRect> apart{{0, 0, 100, 100, 1.0}, {200, 0, 100, 100, 1.0}};
  // x = 150 is 50 away from both 100 and 200.
  auto between = pick_monitor(apart, false, 150, 50);
  ASSERT_TRUE(between);
  EXPECT_EQ(between->x, 0);

  // Only an empty list gives no monitor; a point outside them all still gets one.
  EXPECT_FALSE(pick_monitor({}, false, 0, 0));
}

TEST(PickMonitor, LogicalSizesDivideByScale) {
  // In logical units the second monitor is 1920 wide: 3900 is outside it.
  auto logical = pick_monitor(kTwoMonitors, true, 3900, 100);
  auto pixels = pick_monitor(kTwoMonitors, false, 3900, 100);
  ASSERT_TRUE(logical && pixels);
  // Logically the monitor ends at 1920 + 1920 = 3840, so it is picked as the nearest; in pixels it
  // reaches 5760 and contains the point.
  EXPECT_EQ(logical->x, 1920);
  EXPECT_EQ(pixels->x, 1920);
  const std::vector<MonitorRect> one{{0, 0, 3840, 2160, 2.0}};
  EXPECT_EQ(pick_monitor(one, true, 2000, 0)->x, 0);
}

TEST(WorkArea, IntersectsInMixedCoordinates) {
  const MonitorRect m{1920, 0, 3840, 2160, 2.0};
  const std::vector<std::uint32_t> panel_on_top{0, 64, 5760, 2096};
  auto area = work_area_on_monitor(m, panel_on_top);
  ASSERT_TRUE(area);
  // The overlap starts 64 pixels down, so y = 64 / 2 = 32 and height = 2096 / 2 = 1048. The x
  // origin stays at 1920, undivided.
  EXPECT_EQ(*area, (ShelfRect{1920, 32, 1920, 1048}));

  auto whole = work_area_on_monitor(m, std::vector<std::uint32_t>{});
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (ShelfRect{1920, 0, 1920, 1080}));

  // Ends at x = 1920, just where the monitor begins: a shared edge is no overlap.
  const std::vector<std::uint32_t> elsewhere{0, 0, 1920, 1080};
  EXPECT_FALSE(work_area_on_monitor(m, elsewhere));

  // The unsigned value has to be read back as -100. The area then ends at 2100, and 180 pixels of
  // overlap make a width of 90.
  const std::vector<std::uint32_t> negative_origin{static_cast<std::uint32_t>(-100), 0, 2200, 500};
  auto left = work_area_on_monitor(m, negative_origin);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (ShelfRect{1920, 0, 90, 250}));
}

TEST(ShelfPlacementError, Texts) {
  EXPECT_EQ(shelf_placement_error_text({ShelfPlacementError::Kind::PlatformUnsupported, ""}),
            "Place shelf window: unsupported platform or window handle");
  EXPECT_EQ(shelf_placement_error_text({ShelfPlacementError::Kind::OffMainThread, ""}),
            "Place shelf window: not on the main thread");
  // Only PlacementFailed is given a detail here, and it becomes the end of the text.
  EXPECT_EQ(shelf_placement_error_text(
                {ShelfPlacementError::Kind::PlacementFailed, "invalid window frame"}),
            "Place shelf window: invalid window frame");
}

}  // namespace
}  // namespace quorvanta::platform
