// The shelf's geometry: frames for work areas and item counts, the nearest
// edge for pinning, and the logical-to-physical conversion of a scaled
// monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/shelf_view/shelf_placement.h"

namespace quorvanta::desktop::shelf {
namespace {

struct FrameCase {
  ShelfRect area;
  std::size_t items;
  double x, y;
  ShelfRect frame;
};

class ShelfFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ShelfFrame, FollowsTheItemCountInsideTheWorkArea) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(shelf_window_frame(c.area, c.items, c.x, c.y), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ShelfFrame,
    ::testing::Values(
        FrameCase{{0, 0, 1920, 1080}, 0, 10, 20, {10, 20, 280, 240}},
        FrameCase{{0, 0, 1920, 1080}, 5, 10, 20, {10, 20, 280, 496}},
        // 0.6 of the height caps it.
        FrameCase{{0, 0, 1920, 1080}, 10, 10, 20, {10, 20, 280, 648}},
        // Pushed inside from beyond the right and bottom edges.
        FrameCase{{0, 0, 1920, 1080}, 3, 1900, 1000, {1640, 712, 280, 368}},
        // A narrow work area: as wide as the area, at its left edge.
        FrameCase{{50, 30, 200, 1080}, 1, 120, 40, {50, 40, 200, 240}},
        // Left of and above an offset area.
        FrameCase{{1920, 24, 1280, 1000}, 0, 100, 0, {1920, 24, 280, 240}}));

TEST(ShelfFrame, AnAreaWithoutAHeightLeavesTheItemHeight) {
  const ShelfRect area{0, 0, 1920, std::numeric_limits<double>::quiet_NaN()};
  const ShelfRect f = shelf_window_frame(area, 2, 0, 0);
  EXPECT_EQ(f.height, 2 * 64 + 176);
}

struct EdgeCase {
  const char* name;
  ShelfRect frame;
  PinEdge edge;
};

class ShelfEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ShelfEdge, PicksTheNearestEdgeWithTheTieRules) {
  const ShelfRect area{0, 0, 1920, 1080};
  EXPECT_EQ(shelf_nearest_edge(GetParam().frame, area), GetParam().edge);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ShelfEdge,
    ::testing::Values(
        // Touching the left edge, 10 px above the bottom: bottom 10 is not
        // below the horizontal distance 0.
        EdgeCase{"left_beats_near_bottom", {0, 702, 280, 368}, PinEdge::Left},
        EdgeCase{"bottom", {300, 702, 1320, 368}, PinEdge::Bottom},
        // Equal left and right, larger top and bottom.
        EdgeCase{"left_right_tie", {200, 490, 1520, 100}, PinEdge::Left},
        EdgeCase{"right", {1600, 300, 280, 368}, PinEdge::Right},
        // Top and bottom equal and nearer than the sides: top.
        EdgeCase{"top_bottom_tie", {500, 356, 920, 368}, PinEdge::Top},
        // Top equal to the horizontal distance: the side wins.
        EdgeCase{"side_over_top", {40, 40, 280, 368}, PinEdge::Left}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShelfPhysical, ScaledMonitorKeepsItsOriginAndScalesOffsets) {
  const platform::MonitorRect m{1920, 0, 2560, 1440, 2.0};
  EXPECT_DOUBLE_EQ(shelf_to_physical(2000, m.x, m.scale), 2080);
  EXPECT_DOUBLE_EQ(shelf_to_logical(2080, m.x, m.scale), 2000);
  const PhysicalFrame p = shelf_physical_frame(ShelfRect{2000, 10.3, 280, 368.4}, m);
  EXPECT_EQ(p, (PhysicalFrame{2080, 21, 560, 737}));
}

TEST(ShelfPhysical, OutOfRangeValuesAreClamped) {
  const platform::MonitorRect m{0, 0, 100, 100, 1.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(shelf_physical_frame(ShelfRect{nan, 1e12, -5, 1e12}, m),
            (PhysicalFrame{0, 2147483647, 0, 4294967295u}));
}

}  // namespace
}  // namespace quorvanta::desktop::shelf
