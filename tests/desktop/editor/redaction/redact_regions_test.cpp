/*
 * Runs the redaction editor's region editing on plain RedactState values, with no window or
 * painting. A gesture is redact_press, then redact_drag_to as often as the pointer moves, then
 * redact_finish_drag, which leaves the region and its undo entry in the state; redact_take_drag
 * can end it by putting the region back. The tests read the outcome from the same state's regions,
 * undo, redo and revision. The later cases follow a finished state on to redact_can_save and to
 * the parameter map that the operation catalog validates.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "desktop/editor/redaction/redact.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// The far edges x = 200 and y = 100 count as pointer positions, so a drag to 5000,5000 ends at
// 200,100.
constexpr ImageSize kImage{200, 100};

CropRect rect_of(const RedactState& s, std::size_t i) { return region_rect(s.regions.at(i)); }

// HandleKind::None starts a new shape, and the index 0 then need not name an existing region. The
// drag is finished here, so a call adds one region and one undo entry unless a limit refuses it.
void draw(RedactState& s, RedactPoint from, RedactPoint to) {
  redact_press(s, from, 0, HandleKind::None, kImage);
  redact_drag_to(s, to, kImage);
  redact_finish_drag(s);
}

// Fills a state directly, without a gesture, so no undo entry appears and the history counts in
// the tests stay those of the action under test.
RedactRegion box(double x, double y, double w, double h) {
  RedactRegion r;
  r.rect = core::ParamRect{x, y, w, h};
  return r;
}

TEST(RedactRegions, ClickWithTheRectangleLeavesNothingAndTheBrushLeavesADot) {
  RedactState s;
  // A rectangle needs a drag to exist, so press and release alone must leave neither a region nor
  // a history entry.
  redact_press(s, {40, 30}, 0, HandleKind::None, kImage);
  redact_finish_drag(s);
  EXPECT_TRUE(s.regions.empty());
  EXPECT_FALSE(s.selected);
  EXPECT_TRUE(s.undo.empty());

  s.brush = true;
  redact_press(s, {40, 30}, 0, HandleKind::None, kImage);
  redact_finish_drag(s);
  ASSERT_EQ(s.regions.size(), 1u);
  ASSERT_TRUE(s.regions[0].stroke);
  EXPECT_EQ(s.regions[0].stroke->points.size(), 1u);
  EXPECT_EQ(s.regions[0].stroke->width, 24.0);
  // The dot is centred on the press with half the brush width on each side: 40 - 12 = 28 and 30 -
  // 12 = 18, 24 pixels square.
  EXPECT_EQ(rect_of(s, 0), (CropRect{28, 18, 24, 24}));
  EXPECT_EQ(s.undo.size(), 1u);
}

TEST(RedactRegions, DrawnRectangleSpansPressAndPointerInsideTheImage) {
  struct Case {
    RedactPoint press, to;
    CropRect expected;
  };
  // In the last case 900,-300 becomes 200,0, so the box runs from 150 to 200 and from 0 to 20. In
  // the fourth, a width of 0 at x = 200 becomes 1 pixel, which has to start at 199 to stay inside.
  const Case cases[] = {
      {{10, 10}, {60, 40}, {10, 10, 50, 30}},       // down-right
      {{60, 40}, {10, 10}, {10, 10, 50, 30}},       // up-left
      {{200, 100}, {170, 80}, {170, 80, 30, 20}},   // from the bottom-right corner: anchored there
      {{200, 100}, {200, 99}, {199, 99, 1, 1}},     // grows into the image from the corner
      {{50, 50}, {50, 90}, {50, 50, 1, 40}},        // zero width keeps 1 px
      {{50, 50}, {80, 50}, {50, 50, 30, 1}},        // zero height keeps 1 px
      {{150, 20}, {900, -300}, {150, 0, 50, 20}},   // the pointer is clamped first
  };
  for (const Case& c : cases) {
    RedactState s;
    draw(s, c.press, c.to);
    ASSERT_EQ(s.regions.size(), 1u);
    EXPECT_EQ(rect_of(s, 0), c.expected) << c.press.x << "," << c.press.y << " to " << c.to.x << "," << c.to.y;
    EXPECT_EQ(s.undo.size(), 1u);
  }
}

TEST(RedactRegions, CornerHandleMovesAStrokeWithoutScalingIt) {
  RedactState s;
  s.brush = true;
  s.brush_size = 10;
  redact_press(s, {50, 50}, 0, HandleKind::None, kImage);
  redact_drag_to(s, {60, 60}, kImage);
  redact_finish_drag(s);
  // The points 50,50 and 60,60 with a brush of 10 reach 5 pixels further each way, from 45 to 65.
  ASSERT_EQ(rect_of(s, 0), (CropRect{45, 45, 20, 20}));

  // The drag shifts the box's origin by -10,-5, and the points take that same shift: 50,50 becomes
  // 40,45 and 60,60 becomes 50,55. The size stays 20 × 20.
  redact_press(s, {45, 45}, 0, HandleKind::TopLeft, kImage);
  redact_drag_to(s, {35, 40}, kImage);
  redact_finish_drag(s);
  const auto& points = s.regions[0].stroke->points;
  EXPECT_EQ(points.front(), (core::ParamPoint{40, 45}));
  EXPECT_EQ(points.back(), (core::ParamPoint{50, 55}));
  EXPECT_EQ(rect_of(s, 0), (CropRect{35, 40, 20, 20}));
  EXPECT_EQ(s.undo.size(), 2u);

  // The bottom-right handle leaves the origin, so the stroke stays put.
  redact_press(s, {55, 60}, 0, HandleKind::BottomRight, kImage);
  redact_drag_to(s, {90, 90}, kImage);
  redact_finish_drag(s);
  EXPECT_EQ(rect_of(s, 0), (CropRect{35, 40, 20, 20}));
}

TEST(RedactRegions, HandleDragStartsFromTheRegionAsPressed) {
  RedactState s;
  draw(s, {10, 10}, {60, 40});
  redact_press(s, {60, 40}, 0, HandleKind::BottomRight, kImage);
  redact_drag_to(s, {80, 50}, kImage);
  // Each move is measured from the region as it was at the press, not from the previous move:
  // width 50 + (70 - 60) = 60 and height 30 + (45 - 40) = 35. Adding moves up would make the
  // result depend on how many pointer events arrived.
  redact_drag_to(s, {70, 45}, kImage);
  EXPECT_EQ(rect_of(s, 0), (CropRect{10, 10, 60, 35}));
  redact_drag_to(s, {5000, 5000}, kImage);  // clamped to the image's corner
  EXPECT_EQ(rect_of(s, 0), (CropRect{10, 10, 190, 90}));
}

TEST(RedactRegions, HistoryKeepsSixtyFourAndANewChangeEmptiesRedo) {
  RedactState s;
  // Each draw stores the state before it, so 65 draws store snapshots of 0 to 64 regions. The
  // limit of 64 drops the oldest, which leaves 1 region at the front and 64 at the back.
  for (int i = 0; i < 65; ++i) draw(s, {1.0 * i, 1}, {1.0 * i + 5, 20});
  ASSERT_EQ(s.regions.size(), 65u);
  ASSERT_EQ(s.undo.size(), 64u);
  EXPECT_EQ(s.undo.front().regions.size(), 1u);  // the empty start was dropped
  EXPECT_EQ(s.undo.back().regions.size(), 64u);

  // The redo entry is put in by hand, so the check needs no undo step first.
  s.redo.push_back(redact_snapshot(s));
  draw(s, {100, 50}, {120, 70});
  EXPECT_TRUE(s.redo.empty());
  EXPECT_EQ(s.undo.size(), 64u);
}

TEST(RedactRegions, ChangesOutsideTheSnapshotMakeNoEntry) {
  RedactState base;
  draw(base, {10, 10}, {60, 40});
  draw(base, {100, 10}, {160, 40});
  const std::size_t entries = base.undo.size();
  const std::uint64_t revision = base.revision;
  // None of these fields belongs to what a snapshot compares, so redact_commit_history finds the
  // state equal to the one before and adds neither an entry nor a revision.
  const std::function<void(RedactState&)> changes[] = {
      [](RedactState& s) { s.selected = 0; },
      [](RedactState& s) { s.brush = true; },
      [](RedactState& s) { s.brush_size = 80; },
      [](RedactState& s) { s.hex_text = "#12"; },
  };
  for (const auto& change : changes) {
    // Every change starts from a fresh copy, so an entry made by one could not hide behind
    // another.
    RedactState s = base;
    RedactSnapshot before = redact_snapshot(s);
    change(s);
    redact_commit_history(s, std::move(before));
    EXPECT_EQ(s.undo.size(), entries);
    EXPECT_EQ(s.revision, revision);
  }
  RedactState s = base;
  RedactSnapshot before = redact_snapshot(s);
  // The colour is part of the snapshot: going from the default black to white makes an entry and
  // raises the revision.
  s.color = core::kParamWhite;
  redact_commit_history(s, std::move(before));
  EXPECT_EQ(s.undo.size(), entries + 1);
  EXPECT_GT(s.revision, revision);
}

TEST(RedactRegions, LimitsRefuseANewRegion) {
  struct Case {
    const char* name;
    std::size_t regions;
    std::size_t stroke_points;  // in the first region
    bool accepted;
  };
  // Regions and stroke points share one budget, counted before the new region is added: 2 + 9996 =
  // 9998 still lets one in, 2 + 9997 = 9999 does not.
  const Case cases[] = {
      {"1023 regions", 1023, 0, true},
      {"1024 regions", 1024, 0, false},
      {"regions plus points at 9998", 2, 9996, true},
      {"regions plus points at 9999", 2, 9997, false},
  };
  for (const Case& c : cases) {
    RedactState s;
    s.regions.assign(c.regions, box(1, 1, 2, 2));
    if (c.stroke_points) {
      s.regions[0].stroke = RedactStroke{std::vector<core::ParamPoint>(c.stroke_points, {1, 1}), 4};
    }
    redact_press(s, {50, 50}, 0, HandleKind::None, kImage);
    redact_drag_to(s, {90, 90}, kImage);
    redact_finish_drag(s);
    EXPECT_EQ(s.regions.size(), c.regions + (c.accepted ? 1 : 0)) << c.name;
    // A refused press must also leave the following drag and finish without effect, so no empty
    // history entry appears.
    EXPECT_EQ(s.undo.size(), c.accepted ? 1u : 0u) << c.name;
  }
}

TEST(RedactRegions, StrokeGrowsOnlyWhileThePointLimitAllows) {
  RedactState s;
  s.regions.assign(2, box(1, 1, 2, 2));
  // The state starts at 2 + 9995 = 9997. The brush press then adds a region and its first point
  // together.
  s.regions[0].stroke = RedactStroke{std::vector<core::ParamPoint>(9995, {1, 1}), 4};
  s.brush = true;
  redact_press(s, {50, 50}, 0, HandleKind::None, kImage);  // 3 regions + 9996 points = 9999
  redact_drag_to(s, {60, 50}, kImage);                     // still at most 9999 before: appended
  redact_drag_to(s, {70, 50}, kImage);                     // 10000: refused
  EXPECT_EQ(s.regions.back().stroke->points.size(), 2u);
}

TEST(RedactRegions, StrokeHitFollowsTheBrushNotItsBox) {
  RedactRegion stroke;
  // A width of 10 means a hit within 5 pixels of the path. The first two probes lie 4 pixels from
  // a segment, while 20,40 is 30 pixels from both.
  stroke.stroke = RedactStroke{{{10, 10}, {50, 10}, {50, 50}}, 10};
  stroke.rect = core::ParamRect{5, 5, 50, 50};
  EXPECT_TRUE(redact_region_contains(stroke, {30, 14}));
  EXPECT_TRUE(redact_region_contains(stroke, {54, 30}));
  EXPECT_FALSE(redact_region_contains(stroke, {20, 40}));  // inside the box, far from the line
  RedactState s;
  // The stroke comes after the box in the list and wins where both are hit. At 20,40 it is missed,
  // so the search falls through to the box at index 0.
  s.regions = {box(0, 0, 100, 100), stroke};
  EXPECT_EQ(redact_region_at(s, {30, 10}), 1u);
  EXPECT_EQ(redact_region_at(s, {20, 40}), 0u);
  EXPECT_EQ(redact_region_at(s, {150, 40}), std::nullopt);
}

TEST(RedactRegions, ResetAndCancel) {
  RedactState s;
  draw(s, {10, 10}, {60, 40});
  redact_press(s, {10, 10}, 0, HandleKind::Move, kImage);
  redact_drag_to(s, {30, 30}, kImage);
  // Cancelling puts back the rectangle from before the press, and the undo count still holds only
  // the draw.
  redact_take_drag(s, true);
  EXPECT_EQ(rect_of(s, 0), (CropRect{10, 10, 50, 30}));
  EXPECT_EQ(s.undo.size(), 1u);

  s.style = RedactStyle::Blur;
  s.brush = true;
  s.hex_text = "#ABCDEF";
  redact_reset(s);
  EXPECT_TRUE(s.regions.empty());
  EXPECT_EQ(s.style, RedactStyle::Solid);
  EXPECT_FALSE(s.brush);
  EXPECT_EQ(s.brush_size, 24.0);
  EXPECT_FALSE(s.hex_text);
  // The reset is itself an entry, so the cleared regions can be brought back.
  EXPECT_EQ(s.undo.size(), 2u);
}

TEST(RedactRegions, VideoSpanGoesToTheSelectedBoxOnly) {
  RedactState s;
  draw(s, {10, 10}, {60, 40});
  // An index past the only region must change nothing, neither the region nor the history.
  s.selected = 3;
  video_redact_set_span(s, {1, 2});
  EXPECT_FALSE(s.regions[0].time_range);
  EXPECT_EQ(s.undo.size(), 1u);
  s.selected = 0;
  video_redact_set_span(s, {1, 2});
  EXPECT_EQ(s.regions[0].time_range, (core::ParamTimeRange{1, 2}));
  EXPECT_EQ(s.undo.size(), 2u);
}

TEST(RedactRegions, ReadinessFollowsTheColourField) {
  RedactState s;
  EXPECT_FALSE(redact_can_save(s));  // nothing to hide yet
  draw(s, {10, 10}, {60, 40});
  EXPECT_TRUE(redact_can_save(s));
  // Five digits are no colour, which blocks saving while the style is Solid. Pixelate doesn't use
  // the colour, so the same text no longer matters.
  s.hex_text = "#12345";
  EXPECT_FALSE(redact_can_save(s));
  s.style = RedactStyle::Pixelate;
  EXPECT_TRUE(redact_can_save(s));
  s.style = RedactStyle::Solid;
  s.hex_text = "12abCD";
  EXPECT_TRUE(redact_can_save(s));

  RedactState clean = redact_state_new({true, true, true, true, true, true}, RedactStyle::Blur);
  EXPECT_TRUE(redact_can_save(clean));  // it still cleans the file
  // A running scan blocks saving even though this state could otherwise be saved without regions.
  clean.scanning = true;
  EXPECT_FALSE(redact_can_save(clean));
}

TEST(RedactRegions, HexColourTakesOneHashAndSixDigits) {
  EXPECT_EQ(parse_hex_color("#1A2b3C"), (core::ParamColor{0x1A, 0x2B, 0x3C}));
  EXPECT_EQ(parse_hex_color("ffffff"), core::kParamWhite);
  // "#+1+2+3" has the right length, and a number parser reading two characters at a time would
  // accept its signs; a leading space could slip through the same way.
  for (const char* bad : {"", "#", "#12345", "#1234567", "##123456", "#12345G", "#+1+2+3", " 123456"}) {
    EXPECT_FALSE(parse_hex_color(bad)) << bad;
  }
}

TEST(RedactRegions, ParameterMapsPassTheirOperations) {
  RedactState plain;
  draw(plain, {10, 10}, {60, 30});
  plain.style = RedactStyle::Pixelate;
  RedactState clean = redact_state_new({true, true, true, true, true, true}, RedactStyle::Blur);
  draw(clean, {10, 10}, {60, 30});
  struct Case {
    const char* operation;
    const RedactState* state;
    std::optional<double> blur;
  };
  // The clean state was made with RedactStyle::Blur, yet its mode is expected to be "solid"; only
  // its map carries a blur, of 60.
  for (const Case& c : {Case{"tool.image.redact", &plain, std::nullopt},
                        Case{"tool.image.clean_for_sharing", &clean, 60.0}}) {
    const core::ParamMap params = redact_operation_params(*c.state);
    ASSERT_TRUE(params.contains("regions"));
    EXPECT_EQ(*params.at("regions").as_regions(), c.state->regions);
    EXPECT_EQ(*params.at("mode").as_choice(), c.state == &plain ? "pixelate" : "solid");
    EXPECT_EQ(params.at("color").as_color(), core::kParamBlack);
    EXPECT_EQ(*params.at("format").as_choice(), "png");
    EXPECT_EQ(params.contains("blur"), c.blur.has_value());
    if (c.blur) {
      EXPECT_EQ(params.at("blur").as_float(), *c.blur);
    }
    const core::OperationRecord* row = core::find_operation(c.operation);
    ASSERT_NE(row, nullptr);
    // The map is checked against the catalog's own parameter rows, so a key or value the operation
    // doesn't accept fails here.
    auto valid = core::validate_tool_params(c.operation, row->params, params);
    ASSERT_TRUE(valid) << c.operation << ": " << valid.error().detail;
    EXPECT_EQ(valid->at("color").as_color(), core::kParamBlack);
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
