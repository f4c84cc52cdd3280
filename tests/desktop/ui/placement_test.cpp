// Where a secondary window opens: over its parent's middle, pulled inside the
// work area when the parent sits at an edge or off the screen, shrunk to the
// work area down to its least size when it is larger, in the middle of the
// work area without a parent, and at its own spot (kept inside) when it asks.
#include <gtest/gtest.h>

#include "desktop/ui/placement.h"

namespace quorvanta::desktop::ui {
namespace {

TEST(WindowPlacement, CentredOnTheParentAndInsideTheWorkArea) {
  const ScreenBox screen{0, 0, 1280, 1024};
  const ScreenBox below_panel{0, 30, 1280, 994};
  const FrameMargins frame{2, 24, 2, 2};  // outer size of a 760 × 560 window: 764 × 586
  struct Case {
    const char* name;
    PlacementRequest request;
    ScreenBox placed;  // frame top-left, inner size
  };
  const Case cases[] = {
      {"over the middle of the parent",
       {760, 560, 640, 480, frame, ScreenBox{100, 100, 1060, 850}, {}, screen}, {248, 232, 760, 560}},
      {"parent hanging below the screen",
       {760, 560, 640, 480, frame, ScreenBox{100, 700, 1060, 850}, {}, screen}, {248, 438, 760, 560}},
      {"parent past the right edge",
       {760, 560, 640, 480, frame, ScreenBox{900, 100, 1060, 850}, {}, screen}, {516, 232, 760, 560}},
      {"parent above and left of a work area under a panel",
       {760, 560, 640, 480, frame, ScreenBox{-500, -300, 1060, 850}, {}, below_panel}, {0, 30, 760, 560}},
      {"parent on another monitor than the work area",
       {760, 560, 640, 480, frame, ScreenBox{100, 100, 1060, 850}, {}, ScreenBox{1280, 0, 1920, 1080}},
       {1280, 232, 760, 560}},
      {"larger than the work area: shrunk to it",
       {1120, 700, 720, 560, frame, ScreenBox{0, 0, 1024, 600}, {}, ScreenBox{0, 0, 1024, 600}}, {0, 0, 1020, 574}},
      {"larger even at its least size: the top-left corner stays on the work area",
       {1120, 700, 720, 560, frame, ScreenBox{-200, 100, 1060, 850}, {}, ScreenBox{10, 20, 640, 480}},
       {10, 20, 720, 560}},
      {"no parent: the middle of the work area", {760, 560, 640, 480, {}, {}, {}, below_panel}, {260, 247, 760, 560}},
      {"its own spot at the right of the screen, under a panel",
       {360, 120, 360, 120, {}, {}, std::pair{920, 0}, below_panel}, {920, 30, 360, 120}},
      {"its own spot past the right edge", {360, 120, 360, 120, {}, {}, std::pair{1200, 500}, screen},
       {920, 500, 360, 120}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_window(c.request), c.placed) << c.name;
}

}  // namespace
}  // namespace quorvanta::desktop::ui
