/*
 * Checks the wheel's geometry as pure arithmetic, with no window and no font: which slot or tab a
 * point hits, where the tab row lies, the outline of a wedge and the placing of labels. Layouts
 * come from `ring`, and text is measured by a fixed rule, so the expected numbers can be worked
 * out by hand. Several label tests pass their boxes back through the hit test, so the two parts
 * must agree.
 */
#include "desktop/wheel/wheel_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvanta::desktop::wheel {
namespace {

constexpr double kPi = std::numbers::pi;

// Seven units per byte, whatever the weight and size.
double fixed_measure(std::string_view text, int, double) { return 7.0 * static_cast<double>(text.size()); }

// Sets the slots and rotation only; the tab tests pass the result through `wheel_ring_layout` to
// get tabs.
WheelLayout ring(std::uint64_t n, double rotation = 0.0) {
  WheelLayout layout;
  layout.slot_count = n;
  layout.rotation = rotation;
  return layout;
}

// A point at radius r and angle a (radians, y down).
std::pair<double, double> polar(double r, double a) {
  return {kCentre + r * std::cos(a), kCentre + r * std::sin(a)};
}

struct HitCase {
  const char* name;
  std::uint64_t slots;
  double rotation;
  double x, y;
  WheelHit expected;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, FindsTheSlotUnderThePoint) {
  const HitCase& c = GetParam();
  EXPECT_EQ(wheel_hit_test(ring(c.slots, c.rotation), c.x, c.y), c.expected) << c.name;
}

// An eighth of a turn, 45 degrees. Slot 0 is centred straight up at -90 degrees, so its border
// with slot 1 is at -67.5. The next points bracket the dead band's half-width: 0.02 rad from the
// border misses, 0.03 hits.
const double kSlot8 = 2 * kPi / 8;
const auto kBoundary = polar(100, -kPi / 2 + kSlot8 / 2);               // between slots 0 and 1
const auto kInBand = polar(100, -kPi / 2 + kSlot8 / 2 - 0.02);          // 1.15 degrees short
const auto kPastBand = polar(100, -kPi / 2 + kSlot8 / 2 - 0.03);        // 1.7 degrees short
const auto kInner = polar(37.9, -kPi / 2);
// The outer radius is exclusive: exactly 168 from the centre misses, 167.99 hits.
const auto kOuter = polar(168, -kPi / 2);
const auto kJustInside = polar(167.99, -kPi / 2);
// With three slots turned by 60 degrees, slot 0 is centred at -30 and slot 1 at -30 + 120 = 90,
// which is straight down because y grows downwards.
const auto kBottomOfThree = polar(100, kPi / 2);

// The NaN rows matter because NaN fails every ordered comparison, so a range check that only
// rejects values too small or too large would let it through.
INSTANTIATE_TEST_SUITE_P(
    Geometry, HitTest,
    ::testing::Values(
        HitCase{"top", 8, 0, 218, 100, WheelHit::on_slot(0)},
        HitCase{"right", 8, 0, 336, 218, WheelHit::on_slot(2)},
        HitCase{"bottom", 8, 0, 218, 336, WheelHit::on_slot(4)},
        HitCase{"left", 8, 0, 100, 218, WheelHit::on_slot(6)},
        HitCase{"boundary", 8, 0, kBoundary.first, kBoundary.second, WheelHit::nothing()},
        HitCase{"dead band", 8, 0, kInBand.first, kInBand.second, WheelHit::nothing()},
        HitCase{"past the band", 8, 0, kPastBand.first, kPastBand.second, WheelHit::on_slot(0)},
        HitCase{"hub", 8, 0, kInner.first, kInner.second, WheelHit::nothing()},
        HitCase{"rim", 8, 0, kOuter.first, kOuter.second, WheelHit::nothing()},
        HitCase{"inside rim", 8, 0, kJustInside.first, kJustInside.second, WheelHit::on_slot(0)},
        HitCase{"centre", 8, 0, 218, 218, WheelHit::nothing()},
        HitCase{"no ring", 0, 0, 218, 100, WheelHit::nothing()},
        HitCase{"not finite", 8, 0, std::nan(""), 100, WheelHit::nothing()},
        HitCase{"rotation not finite", 8, std::nan(""), 218, 100, WheelHit::nothing()},
        HitCase{"odd ring bottom", 3, kPi / 3, kBottomOfThree.first, kBottomOfThree.second,
                WheelHit::on_slot(1)}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest allows no spaces in parameter names: "dead band" becomes "dead_band".
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST(WheelTabs, RowIsCentredAndNamesTheBoundKeys) {
  WheelKeySettings keys;
  keys.shift = WheelKind::Convert;
  keys.command = WheelKind::Tools;
  // Convert is bound to two keys on purpose: its tab must name both, while Actions and Recipes,
  // bound to none, show their bare names.
  keys.control = WheelKind::Convert;
  const auto row = wheel_tab_row(keys, fixed_measure);
  EXPECT_EQ(row[0].text, "Shift/Alt Convert");
  EXPECT_EQ(row[1].text, "Ctrl Tools");
  EXPECT_EQ(row[2].text, "Actions");
  EXPECT_EQ(row[3].text, "Recipes");
  double total = 0;
  for (const auto& tab : row) {
    EXPECT_EQ(tab.rect.width, 7.0 * static_cast<double>(tab.text.size()) + 24.0);
    EXPECT_EQ(tab.rect.y, 442.0);
    EXPECT_EQ(tab.rect.height, 34.0);
    total += tab.rect.width;
  }
  // The added 24 is three gaps of 8. The tabs are 143, 94, 73 and 73 wide, 383 in all, so the row
  // starts at 218 - 407 / 2 = 14.5.
  EXPECT_DOUBLE_EQ(row[0].rect.x, 218.0 - (total + 24.0) / 2.0);
  for (int i = 1; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(row[i].rect.x, row[i - 1].rect.x + row[i - 1].rect.width + 8.0);
  }
  const WheelLayout layout = wheel_ring_layout(ring(8), keys, fixed_measure);
  const WheelTab& tools = layout.tabs[1];
  EXPECT_EQ(wheel_hit_test(layout, tools.x + 1, tools.y + 1), WheelHit::on_tab(WheelKind::Tools));
  // A tab's right edge is exclusive: a point on it gives the same answer as one in the gap.
  EXPECT_EQ(wheel_hit_test(layout, tools.x + tools.width, tools.y + 1),
            wheel_hit_test(layout, layout.tabs[2].x - 0.5, tools.y + 1));
}

TEST(WheelWedge, OutlineLeavesTheDeadBandAndEndsOutsideTheRing) {
  const WheelLayout layout = ring(8);
  const auto points = slot_wedge_points(0, layout);
  // Must stop the test on failure, since points 0 and 65 are read below.
  ASSERT_EQ(points.size(), 66u);
  EXPECT_NEAR(std::hypot(points[0].x - kCentre, points[0].y - kCentre), kOuterRadius, 1e-9);
  EXPECT_NEAR(std::hypot(points[65].x - kCentre, points[65].y - kCentre), kInnerRadius, 1e-9);
  const double first = std::atan2(points[0].y - kCentre, points[0].x - kCentre);
  EXPECT_NEAR(first, -kPi / 2 - kSlot8 / 2 + kDeadBand, 1e-9);
  EXPECT_TRUE(slot_wedge_points(8, layout).empty());
  EXPECT_TRUE(slot_wedge_points(0, ring(8, std::nan(""))).empty());
}

TEST(SlotLabels, MirrorImageSlotsShareOnePlacement) {
  const WheelLayout layout = ring(8);
  const std::size_t before = label_cache_size();
  const SlotLabelBox right = place_slot_label(1, layout, kIconLabelRequest);
  const std::size_t after_first = label_cache_size();
  const SlotLabelBox left = place_slot_label(7, layout, kIconLabelRequest);
  // The second slot must add no cache entry. The first may add one or none, as an earlier test in
  // the same process can have filled it.
  EXPECT_EQ(label_cache_size(), after_first);
  EXPECT_LE(after_first, before + 1);
  EXPECT_GT(right.width, 0.0);
  EXPECT_DOUBLE_EQ(left.first_x, 436.0 - right.first_x);
  EXPECT_DOUBLE_EQ(left.first_y, right.first_y);
  // Mirroring turns the right edge into the left one, hence the width: a box from 300 to 340
  // becomes one from 96 to 136.
  EXPECT_DOUBLE_EQ(left.x, 436.0 - right.x - right.width);
  EXPECT_DOUBLE_EQ(left.width, right.width);
}

TEST(SlotLabels, EveryPlacementLiesInItsOwnSlot) {
  for (std::uint64_t n : {3u, 5u, 8u}) {
    // Odd rings are turned by half a slot, 60 degrees for three.
    const WheelLayout layout = ring(n, n % 2 == 1 ? kPi / static_cast<double>(n) : 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const SlotLabelBox box = place_slot_label(i, layout, kIconLabelRequest);
      EXPECT_EQ(wheel_hit_test(layout, box.first_x, box.first_y), WheelHit::on_slot(i))
          << n << " slots, slot " << i;
      EXPECT_EQ(wheel_hit_test(layout, box.x + box.width / 2, box.y + box.height / 2),
                WheelHit::on_slot(i));
    }
  }
}

TEST(SlotLabels, ConvertLabelsUseTheNameAndFamilyWidths) {
  const LabelRequest request = convert_label_request("PNG", "Image", fixed_measure);
  // "PNG" measures 21 and "Image" 35; the rest is padding.
  EXPECT_EQ(request, (LabelRequest{21.0 + 16.0, 24.0, 15.6, 35.0 + 4.0, false}));
  const SlotLabelBox box = convert_slot_label_box(2, ring(8), "PNG", "Image", fixed_measure);
  EXPECT_EQ(wheel_hit_test(ring(8), box.first_x, box.first_y), WheelHit::on_slot(2));
  EXPECT_LE(box.width, 39.0);
}

TEST(SlotLabels, SlotOutsideTheRingGivesNothing) {
  EXPECT_EQ(place_slot_label(8, ring(8), kIconLabelRequest), SlotLabelBox{});
  EXPECT_EQ(place_slot_label(0, ring(0), kIconLabelRequest), SlotLabelBox{});
}

TEST(LabelFit, RejectsBoxesNearTheHubOrAcrossSlots) {
  const WheelLayout canonical = ring(8);
  EXPECT_TRUE(label_box_fits(canonical, 0, 208, 100, 20, 20));
  // The bottom edge, at y = 200, is only 18 from the centre.
  EXPECT_FALSE(label_box_fits(canonical, 0, 208, 180, 20, 20));   // within 42 of the centre
  EXPECT_FALSE(label_box_fits(canonical, 0, 150, 100, 140, 20));  // spans three slots
  // The top corners are 10 across and 166 up from the centre, about 166.3 away.
  EXPECT_FALSE(label_box_fits(canonical, 0, 208, 52, 20, 10));    // beyond 164
  EXPECT_FALSE(label_box_fits(canonical, 0, 208, 100, -1, 20));
}

}  // namespace
}  // namespace quorvanta::desktop::wheel
