// The editor kit's geometry: fitting and zooming, the crop rectangle's
// operations, the handle hit test and its distance order, media times.
#include <gtest/gtest.h>

#include <random>

#include "desktop/editor/canvas/editor_kit.h"
#include "desktop/editor/editor_state.h"

namespace quorvanta::desktop::editor {
namespace {

TEST(EditorKit, FitsANothingLoadedStateIntoTheDefaultCanvas) {
  const EditorState fresh = editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt);
  EXPECT_EQ(editor_image_size(fresh), (ImageSize{1, 1}));
  EXPECT_EQ(editor_display_size(fresh), (ImageSize{1, 1}));
  EXPECT_EQ(editor_fit_transform(fresh, 600, 480), (ViewTransform{432, 84, 24}));
  // A canvas narrower than the margin still gives a positive scale.
  EXPECT_GT(canvas_fit_zoom(100, 100, 30, 480).scale, 0);
  // The margins take 48 of a width of 30, which would leave a negative room. At 0.01 the 100 wide
  // image is still drawn one pixel wide.
  EXPECT_DOUBLE_EQ(canvas_fit_zoom(100, 100, 30, 480).scale, 0.01);
}

TEST(EditorKit, ZoomStopsAtItsBoundsAndKeepsThePointUnderThePointer) {
  const ViewTransform fit = canvas_fit_zoom(200, 100, 600, 480);
  // The fit scale is 552 / 200 = 2.76. A factor of 1000 is held at 2.76 * 64 = 176.64, and the
  // factor 0.0001 below at 2.76 / 16 = 0.1725. The offsets must follow from the held scale, not
  // the requested one, or the point under the pointer would drift.
  const ViewTransform in = canvas_zoom_at(fit, 1000, 150, 130, fit.scale);
  EXPECT_DOUBLE_EQ(in.scale, std::max(fit.scale, 1.0) * 64);
  const ViewTransform out = canvas_zoom_at(fit, 0.0001, 150, 130, fit.scale);
  EXPECT_DOUBLE_EQ(out.scale, fit.scale / 16);
  for (const ViewTransform& v : {in, out}) {
    // The source point under (150, 130) before is under it after.
    const double u = (150 - fit.offset_x) / fit.scale, w = (130 - fit.offset_y) / fit.scale;
    EXPECT_NEAR(u * v.scale + v.offset_x, 150, 1e-9);
    EXPECT_NEAR(w * v.scale + v.offset_y, 130, 1e-9);
  }
}

TEST(EditorKit, ClampsMovesAndConstrainsRectangles) {
  // An empty rectangle grows to the least size of 1 x 1. One that sticks out is moved back before
  // it is shrunk: 50 x 50 at (90, 40) keeps its size and goes to (50, 0).
  EXPECT_EQ(crop_rect_clamp({-5, -5, 0, 0}, 100, 50), (CropRect{0, 0, 1, 1}));
  EXPECT_EQ(crop_rect_clamp({90, 40, 50, 50}, 100, 50), (CropRect{50, 0, 50, 50}));
  EXPECT_EQ(crop_rect_offset({10, 10, 20, 20}, 500, -3, 100, 50), (CropRect{80, 7, 20, 20}));
  // A 16:9 choice on a square image fits inside it around the old centre.
  const CropRect wide = crop_rect_constrain({0, 0, 400, 400}, true, 400, 400, 400, 400, 16.0 / 9.0);
  EXPECT_NEAR(wide.width / wide.height, 16.0 / 9.0, 1e-9);
  // The full width of 400 gives a height of 225, so the rectangle runs from y 87.5 to 312.5 around
  // the centre at 200.
  EXPECT_DOUBLE_EQ(wide.width, 400);
  EXPECT_NEAR(wide.y + wide.height / 2, 200, 1e-9);
}

TEST(EditorKit, SymmetricEdgeDragGrowsAroundTheCentre) {
  const CropRect r{40, 10, 20, 20};
  const CropRect grown = crop_rect_drag(r, HandleKind::Right, false, true, 100, 50, 10, 0, 1);
  // Both edges move by the 10 of the drag, so the width goes from 20 to 40 and x from 40 to 30.
  // The ratio of 1 has no effect because the lock is off.
  EXPECT_DOUBLE_EQ(grown.width, 40);
  EXPECT_DOUBLE_EQ(grown.x + grown.width / 2, 50);
  EXPECT_EQ(grown.height, 20);
  const CropRect one_side = crop_rect_drag(r, HandleKind::Right, false, false, 100, 50, 10, 0, 1);
  EXPECT_EQ(one_side, (CropRect{40, 10, 30, 20}));
  EXPECT_EQ(crop_rect_drag(r, HandleKind::Move, false, false, 100, 50, 100, 0, 1), (CropRect{80, 10, 20, 20}));
}

TEST(EditorKit, RatioLockedDragsNeverLeaveTheImage) {
  // A fixed seed, so a failing case can be run again. Images run from 1 to 600 on a side, ratios
  // from 0.1 to 5.1 and drags up to 750 either way, so many drags end far outside the image.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t iw = 1 + static_cast<std::uint32_t>(unit(random) * 600);
    const std::uint32_t ih = 1 + static_cast<std::uint32_t>(unit(random) * 600);
    const CropRect start = crop_rect_clamp({unit(random) * iw, unit(random) * ih, unit(random) * iw, unit(random) * ih},
                                           iw, ih);
    const auto handle = static_cast<HandleKind>(static_cast<int>(unit(random) * 8));
    const double ratio = 0.1 + unit(random) * 5;
    const CropRect r = crop_rect_drag(start, handle, true, unit(random) < 0.5, iw, ih, (unit(random) - 0.5) * 1500,
                                      (unit(random) - 0.5) * 1500, ratio);
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, iw + 1e-9);
    EXPECT_LE(r.y + r.height, ih + 1e-9);
    // The ratio itself is not checked, as it can't always hold: in an image 1 wide, a 5:1
    // rectangle would be 0.2 high, less than the minimum of 1.
    EXPECT_GE(r.width, 1);
    EXPECT_GE(r.height, 1);
  }
}

TEST(EditorKit, RectangleParametersCarryTheAspectChoice) {
  const core::ParamMap custom = crop_rect_to_params({10.5, 2.4, 50.5, 20}, 6, 100, 50, "png");
  EXPECT_EQ(*custom.at("aspect").as_choice(), "custom");
  EXPECT_DOUBLE_EQ(*custom.at("aspect_ratio").as_float(), 0.75);
  // Each number is rounded by itself, halves upwards: 10.5 becomes 11 and 50.5 becomes 51, where
  // rounding to even would give 10 and 50.
  EXPECT_EQ(*custom.at("rect").as_rect(), (core::ParamRect{11, 2, 51, 20}));
  EXPECT_EQ(*custom.at("width").as_int(), 51);
  EXPECT_EQ(*custom.at("format").as_choice(), "png");
  const core::ParamMap free = crop_rect_to_params({0, 0, 100, 50}, 0, 100, 50, "source");
  EXPECT_EQ(*free.at("aspect").as_choice(), "free");
  // Without a fixed ratio the key is left out altogether, so a reader has to test for it first.
  EXPECT_FALSE(free.contains("aspect_ratio"));
}

TEST(EditorKit, NearestHandleComparesScreenDistances) {
  const CropRect r{0, 0, 100, 100};
  const ViewTransform view{1, 0, 0};
  for (std::uint8_t h = 0; h <= 8; ++h) {
    // The result less means that the first sample is nearer. The sample is not compared with
    // itself, as that would be equal.
    if (h != 1) {
      EXPECT_EQ(compare_sample_distance(100, 0, r, view, 1, h), std::strong_ordering::less) << int(h);
    }
    if (h != 8) {
      EXPECT_EQ(compare_sample_distance(50, 50, r, view, 8, h), std::strong_ordering::less) << int(h);
    }
  }
  for (std::uint8_t a : {0, 2, 4, 6}) {
    for (std::uint8_t b : {0, 2, 4, 6}) EXPECT_EQ(compare_sample_distance(50, 50, r, view, a, b), std::strong_ordering::equal);
  }
  // With no width or height all nine samples fall on one point, so no pair may be ordered. Adding
  // 4 modulo 9 pairs each sample with a different one.
  const CropRect dot{30, 30, 0, 0};
  for (std::uint8_t a = 0; a <= 8; ++a) {
    EXPECT_EQ(compare_sample_distance(3, 70, dot, view, a, (a + 4) % 9), std::strong_ordering::equal);
  }
}

TEST(EditorKit, HandleHitPicksTheEdgeOnNarrowRectanglesOnly) {
  const ViewTransform view{1, 0, 0};
  // The pointer on the top edge, 12 right of the top-left corner.
  EXPECT_EQ(canvas_handle_hit({0, 0, 40, 100}, view, 12, 0), HandleKind::Top);
  // The middle of the top edge is at 24 here, so it and the corner are both 12 away, and the
  // corner wins the tie. At width 40 the middle is at 20, only 8 away, and the edge wins.
  EXPECT_EQ(canvas_handle_hit({0, 0, 48, 100}, view, 12, 0), HandleKind::TopLeft);
  // Bands, the inside and the outside.
  EXPECT_EQ(canvas_handle_hit({0, 0, 200, 200}, view, 100, 199), HandleKind::Bottom);
  EXPECT_EQ(canvas_handle_hit({0, 0, 200, 200}, view, 100, 100), HandleKind::Move);
  EXPECT_EQ(canvas_handle_hit({0, 0, 200, 200}, view, 300, 100), HandleKind::None);
  // Screen coordinates: a scaled, shifted view.
  EXPECT_EQ(canvas_handle_hit({0, 0, 100, 100}, ViewTransform{2, 10, 10}, 210, 210), HandleKind::BottomRight);
}

TEST(EditorKit, MediaTimesReadAndWrite) {
  const std::pair<double, std::string> formats[] = {
      {0, "0:00.00"}, {59.999, "1:00.00"}, {3600, "1:00:00.00"}, {-3, "0:00.00"}, {75.5, "1:15.50"},
      {std::nan(""), "0:00.00"}};
  for (const auto& [seconds, text] : formats) EXPECT_EQ(media_time_format(seconds), text) << seconds;
  EXPECT_EQ(media_time_parse("1:02:03.5"), 3723.5);
  EXPECT_EQ(media_time_parse(" 75 "), 75);
  // The sign belongs to the first part only: -1 * 60 + 30 is -30, not -90.
  EXPECT_EQ(media_time_parse("-1:30"), -30);
  // A fraction is allowed in the last part only; more than three parts, an empty part and an
  // infinite value are refused.
  for (const char* bad : {"1.5:00", "1:2:3:4", ":30", "", "abc", "1:inf"}) {
    EXPECT_EQ(media_time_parse(bad), std::nullopt) << bad;
  }
}

TEST(EditorKit, PositiveWholeNumbersOfTheSizeFields) {
  EXPECT_EQ(parse_positive_whole("+120"), 120u);
  EXPECT_EQ(parse_positive_whole("4294967295"), 4294967295u);
  // 4294967296 is one more than 32 bits hold and is refused, not wrapped to 0. A leading blank is
  // refused too, unlike in media_time_parse.
  for (const char* bad : {"0", "-5", "+", "", "12a", "4294967296", " 5"}) {
    EXPECT_EQ(parse_positive_whole(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor
