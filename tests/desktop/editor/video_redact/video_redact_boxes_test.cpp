// The video redaction save check with its texts and parameter map, the
// frame-snapped time rules and which boxes a frame shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/catalog/operation_catalog.h"
#include "core/params/validate_params.h"
#include "tests/desktop/editor/video_redact/video_redact_fixture.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using testing::VideoRedactHostTest;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Without a span the box has no time range and covers the whole video. The stroke is left unset,
// because a box with one is refused by the save check.
core::RedactRegion box(double x, double y, double w, double h, std::optional<core::ParamTimeRange> span = {}) {
  core::RedactRegion r;
  r.rect = core::ParamRect{x, y, w, h};
  r.time_range = span;
  return r;
}

class VideoRedactBoxes : public VideoRedactHostTest {
 protected:
  // Turns the result into one string, "ok" or the error text, so a single table can hold both
  // outcomes.
  std::string check() {
    const auto result = video_redact_check_boxes(at());
    return result ? std::string("ok") : result.error();
  }
};

TEST_F(VideoRedactBoxes, CheckGivesTheFirstFailingTextInOrder) {
  // set receives the fixture as well as the state: the fixture for the model and add_boxes, the
  // state for the video, the frame and the gesture.
  struct Case {
    const char* name;
    std::function<void(VideoRedactBoxes&, EditorState&)> set;
    std::string_view expected;
  };
  // Adds one valid box. Rows that build on it fail because of what they change afterwards, not
  // because there are no boxes.
  const auto one = [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(10, 10, 40, 30)); };
  // The fixture's video is 320 × 240, two seconds at 25 fps. A 2 × 2 box at (318, 238) ends
  // exactly in the corner, while 300 + 20.5 passes the right edge. A range must last a frame, 0.04
  // s, and 0.44 − 0.4 falls just short of that in doubles, so the check has to allow for rounding.
  const std::vector<Case> cases = {
      {"no boxes", [](VideoRedactBoxes&, EditorState&) {}, kDrawText},
      {"video unknown", [](VideoRedactBoxes&, EditorState& s) { VideoRedactHostTest::forget_video(s); }, kWaitText},
      {"no frame", [](VideoRedactBoxes&, EditorState& s) { s.preview.reset(); }, kWaitText},
      {"frame loading", [](VideoRedactBoxes&, EditorState& s) { s.video_crop->frame_request_pending = true; }, kWaitText},
      {"one box", one, "ok"},
      {"fifty", [](VideoRedactBoxes& t, EditorState&) { t.add_boxes(50); }, "ok"},
      {"fifty-one", [](VideoRedactBoxes& t, EditorState&) { t.add_boxes(51); }, kTooManyText},
      {"2 x 2 at the corner", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(318, 238, 2, 2)); }, "ok"},
      {"1.999 wide", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(10, 10, 1.999, 2)); }, kBoxText},
      {"past the right edge", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(300, 10, 20.5, 20)); }, kBoxText},
      {"negative x", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(-1, 10, 20, 20)); }, kBoxText},
      {"NaN height", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 10, 20, kNaN)); }, kBoxText},
      {"a brush stroke",
       [](VideoRedactBoxes& t, EditorState&) {
         // The rectangle lies well inside the frame and matches the stroke's centre and size, so
         // the stroke alone is the reason for the refusal.
         auto b = box(10, 10, 24, 24);
         b.stroke = core::RedactStroke{{{22, 22}}, 24};
         t.model().regions.push_back(b);
       },
       kBoxText},
      {"one frame at 25 fps", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0.4, 0.44})); }, "ok"},
      {"under a frame", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0.4, 0.43})); }, kSpanText},
      {"unknown rate: 0.1 s",
       [](VideoRedactBoxes& t, EditorState& s) {
         // With no frame rate the shortest range is 0.1 s, so 0.4 to 0.5 passes and the next row's
         // 0.09 s does not.
         VideoRedactHostTest::set_video(s, 2.0, std::nullopt);
         t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0.4, 0.5}));
       },
       "ok"},
      {"unknown rate: 0.09 s",
       [](VideoRedactBoxes& t, EditorState& s) {
         VideoRedactHostTest::set_video(s, 2.0, std::nullopt);
         t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0.4, 0.49}));
       },
       kSpanText},
      {"a 0.05 s video",
       [](VideoRedactBoxes& t, EditorState& s) {
         // The whole video is shorter than the 0.1 s minimum, so a range covering all of it has to
         // be accepted, or no timed box could ever be saved here.
         VideoRedactHostTest::set_video(s, 0.05, std::nullopt);
         t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0, 0.05}));
       },
       "ok"},
      {"ends at the duration", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{1.5, 2.0})); }, "ok"},
      {"ends after it", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{1.5, 2.001})); }, kSpanText},
      {"negative start", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{-0.1, 1})); }, kSpanText},
      {"minus zero start", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{-0.0, 1})); }, "ok"},
      {"infinite end", [](VideoRedactBoxes& t, EditorState&) { t.model().regions.push_back(box(1, 1, 9, 9, core::ParamTimeRange{0, kInf})); }, kSpanText},
      {"whole-video box in a short video",
       [](VideoRedactBoxes& t, EditorState& s) {
         // The video is shorter than one frame at 25 fps, but the box has no range, so there is no
         // length to measure.
         VideoRedactHostTest::set_video(s, 0.01, 25.0);
         t.model().regions.push_back(box(1, 1, 9, 9));
       },
       "ok"},
      {"pixelate left over",
       [one](VideoRedactBoxes& t, EditorState& s) {
         one(t, s);
         t.model().style = core::RedactStyle::Pixelate;
       },
       kStyleText},
      {"strength out of range",
       [one](VideoRedactBoxes& t, EditorState& s) {
         // The box is valid, so the strength just above 100 is what fails, with the same text as a
         // style this editor does not accept.
         one(t, s);
         s.video_redact->blur_strength = 100.5;
       },
       kStyleText},
      {"five hex digits",
       [one](VideoRedactBoxes& t, EditorState& s) {
         one(t, s);
         t.model().hex_text = "#12345";
       },
       kDrawText},
      {"six hex digits in mixed case without #",
       [one](VideoRedactBoxes& t, EditorState& s) {
         // Letter case and a missing # do not matter, but the number of digits does, as the row
         // above shows with five.
         one(t, s);
         t.model().hex_text = "aBc123";
       },
       "ok"},
      {"a gesture in progress",
       [one](VideoRedactBoxes& t, EditorState& s) {
         // The box already in the model is valid. The unfinished gesture alone holds the save
         // back.
         one(t, s);
         s.video_redact->pending_gesture = VideoRedactGesture{};
       },
       kDrawText},
  };
  for (const Case& c : cases) {
    // Each row starts from a newly opened editor, since set leaves its changes in the state and
    // boxes would pile up from row to row.
    open();
    c.set(*this, at());
    EXPECT_EQ(check(), c.expected) << c.name;
  }
}

TEST_F(VideoRedactBoxes, TheMapRunsTheToolAsItIs) {
  open();
  // One timed box and one for the whole video, so the map has to carry both kinds unchanged.
  model().regions.push_back(box(40, 40, 80, 60, core::ParamTimeRange{0.5, 1.5}));
  model().regions.push_back(box(200, 100, 30, 30));
  model().style = core::RedactStyle::Blur;
  model().color = core::kParamWhite;
  at().video_redact->blur_strength = 35;
  const auto params = video_redact_check_boxes(at());
  ASSERT_TRUE(params) << params.error();
  // Regions, mode, colour and blur are all sent whatever the style, so the colour is present here
  // although the mode is blur.
  ASSERT_EQ(params->size(), 4u);
  EXPECT_EQ(*params->at("regions").as_regions(), model().regions);
  EXPECT_EQ(*params->at("mode").as_choice(), "blur");
  EXPECT_EQ(params->at("color").as_color(), core::kParamWhite);
  EXPECT_EQ(params->at("blur").as_float(), 35.0);
  const core::OperationRecord* row = core::find_operation("tool.video.redact");
  ASSERT_NE(row, nullptr);
  // The map is checked against the parameters in the operation catalog, so a name or type the tool
  // does not accept fails here.
  const auto valid = core::validate_tool_params("tool.video.redact", row->params, *params);
  ASSERT_TRUE(valid) << valid.error().detail;
  // Validation must not drop or alter the time range, or the box would cover the wrong part of the
  // video.
  EXPECT_EQ(valid->at("regions").as_regions()->at(0).time_range, (core::ParamTimeRange{0.5, 1.5}));
  model().style = core::RedactStyle::Solid;
  EXPECT_EQ(*video_redact_check_boxes(at())->at("mode").as_choice(), "solid");
}

TEST_F(VideoRedactBoxes, TimesSnapToTheFrameGrid) {
  // t is the time the user asks for and is_start says which end it moves; start and end are the
  // range before the change. An empty expectation means the request is refused.
  struct Case {
    const char* name;
    bool is_start;
    double t, start, end, duration, frame;
    std::optional<std::pair<double, double>> expected;
  };
  // At 0.25 s a frame, 1.1 is nearest to 1.0, but if the range ends at 1.0 the start is held one
  // frame earlier, at 0.75. With a start of 0.3 the earliest end is 0.55, which rounds up to 0.75.
  // In a 2.03 s video an end of 9 drops to the last whole frame, 2.0, while exactly 2.03 is kept
  // although it is off the grid.
  const Case cases[] = {
      {"4 fps start to the nearest frame", true, 1.1, 0, 2.0, 2.0, 0.25, std::pair{1.0, 2.0}},
      {"4 fps start pulled back before the end", true, 1.1, 0, 1.0, 2.0, 0.25, std::pair{0.75, 1.0}},
      {"end at the exact duration stays", false, 2.03, 0.5, 1.0, 2.03, 0.25, std::pair{0.5, 2.03}},
      {"end before the start: start plus a frame", false, 0.2, 1.0, 1.5, 2.0, 0.25, std::pair{1.0, 1.25}},
      {"the lowest end rounds up to a whole frame", false, 0.2, 0.3, 1.0, 2.0, 0.25, std::pair{0.3, 0.75}},
      {"past the duration: the last whole frame", false, 9, 0.5, 1.0, 2.03, 0.25, std::pair{0.5, 2.0}},
      {"start below zero", true, -3, 0.5, 1.0, 2.0, 0.25, std::pair{0.0, 1.0}},
      {"end in a video shorter than a frame", false, 0.01, 0, 0.05, 0.05, 0.1, std::pair{0.0, 0.05}},
      {"not finite", true, kNaN, 0, 1, 2, 0.25, std::nullopt},
      {"no duration", false, 1, 0, 1, 0, 0.1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = video_redact_snap_time(c.is_start, c.t, c.start, c.end, c.duration, c.frame);
    // Stops the test if only one side has a value, so the dereferences below are valid. Rows where
    // both are empty are finished at this point.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_NEAR(got->first, c.expected->first, 1e-12) << c.name;
    EXPECT_NEAR(got->second, c.expected->second, 1e-12) << c.name;
  }
}

TEST_F(VideoRedactBoxes, AFrameShowsTheBoxesWhoseRangeOverlapsIt) {
  // The frame at 1.0 s lasts until 1.04 at 25 fps. The range that starts at 1.04 and the one that
  // ends at 1.0 only touch it, so neither is shown.
  open(2.0, 25.0, 1.0);
  model().regions = {box(1, 1, 9, 9), box(1, 1, 9, 9, core::ParamTimeRange{0.5, 1.5}),
                     box(1, 1, 9, 9, core::ParamTimeRange{1.04, 1.5}), box(1, 1, 9, 9, core::ParamTimeRange{0.5, 1.0})};
  const auto shown = video_redact_shown_boxes(at());
  ASSERT_EQ(shown.size(), 2u);
  // The shown boxes keep the model's order, with the box that has no time range first.
  EXPECT_FALSE(shown[0].time_range);
  EXPECT_EQ(shown[1].time_range, (core::ParamTimeRange{0.5, 1.5}));
  // Until the video is known no frame shows anything.
  VideoRedactHostTest::forget_video(at());
  EXPECT_TRUE(video_redact_shown_boxes(at()).empty());
}

}  // namespace
}  // namespace quorvanta::desktop::editor::video_redact
