// The video redaction editor's messages through the host's update: the time
// fields and buttons, "Whole video", the strength, canvas gestures that
// other actions interrupt, the box limit, Clear all and Reset while frames
// load, the preview render of the shown frame, and the keyboard.
#include <gtest/gtest.h>

#include "tests/desktop/editor/video_redact/video_redact_fixture.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using Named = ui::Key::Named;
using testing::VideoRedactHostTest;

// Each test changes the state by message and then reads the model back. Where a test needs a state
// no message gives, such as a frame still loading, it writes the field itself.
class VideoRedactMessages : public VideoRedactHostTest {
 protected:
  // Needs a selected box: the optional index is dereferenced unchecked. A box that covers the
  // whole video has no range, and `value()` then throws.
  core::ParamTimeRange span() { return model().regions.at(*model().selected).time_range.value(); }
};

TEST_F(VideoRedactMessages, TypedTimesSnapToFramesAndKeepTheirText) {
  // At 4 fps the grid is 0.25 s, coarse enough to tell a snapped time from a typed one.
  open(2.0, 4.0);
  select_with_span(0, 2.0);
  // 1.1 × 4 = 4.4 rounds to frame 4, which is 1.0 s.
  own(BoxTimeText{"1.1", true});
  EXPECT_EQ(span(), (core::ParamTimeRange{1.0, 2.0}));
  EXPECT_EQ(at().video_redact->start_text, "1.1") << "the field keeps what was typed";
  // 1.1 snaps to 1.0, the start itself, so the end is lifted one frame to 1.25.
  own(BoxTimeText{"1.1", false});  // an end before start + one frame
  EXPECT_EQ(span(), (core::ParamTimeRange{1.0, 1.25}));
  own(BoxTimeText{"1.1", true});  // a start after end − one frame is pulled back
  EXPECT_EQ(span(), (core::ParamTimeRange{1.0, 1.25}));
  own(BoxTimeText{"2", false});
  // 1.9 × 4 = 7.6 rounds to frame 8, or 2.0 s. That equals the end, so the start is held at 2.0 −
  // 0.25 = 1.75.
  own(BoxTimeText{"1.9", true});
  EXPECT_EQ(span(), (core::ParamTimeRange{1.75, 2.0}));
  // Submitting rewrites the field from the stored range, which is where the snapped value first
  // shows.
  own(BoxTimeSubmit{true});
  EXPECT_EQ(at().video_redact->start_text, "0:01.75");
  EXPECT_EQ(at().video_redact->end_text, "0:02.00");
  // Text that is no time stays in the field until submitted.
  own(BoxTimeText{"soon", false});
  EXPECT_EQ(at().video_redact->end_text, "soon");
  EXPECT_EQ(span(), (core::ParamTimeRange{1.75, 2.0}));
  own(BoxTimeSubmit{false});
  EXPECT_EQ(at().video_redact->end_text, "0:02.00");
}

TEST_F(VideoRedactMessages, AnEndTypedAsTheDurationStays) {
  // 2.03 s is off the 0.25 s grid, whose nearest point is 2.0. Plain snapping would make the last
  // 0.03 s unreachable.
  open(2.03, 4.0);
  select_with_span(0.5, 1.0);
  own(BoxTimeText{"0:02.03", false});
  EXPECT_EQ(span().end, 2.03);
  // 0.2 × 4 = 0.8 rounds to frame 1, so the start becomes 0.25 and not the shown time itself.
  own(BoxTimeHere{true});  // the shown frame at 0.2 s, nearest on the 4 fps grid
  EXPECT_EQ(span().start, 0.25);
}

TEST_F(VideoRedactMessages, WholeVideoSwitchesTheRangeAsOneUndoStepEach) {
  open(2.0);
  draw(20, 20, 60, 40);
  ASSERT_EQ(model().undo.size(), 1u);
  // Turning the switch off gives the box an explicit range from 0 to the duration, so what is
  // covered does not change yet.
  own(SetBoxWholeVideo{false});
  EXPECT_EQ(span(), (core::ParamTimeRange{0, 2.0}));
  EXPECT_EQ(at().video_redact->start_text, "0:00.00");
  EXPECT_EQ(at().video_redact->end_text, "0:02.00");
  own(SetBoxWholeVideo{true});
  EXPECT_FALSE(model().regions[0].time_range);
  EXPECT_TRUE(at().video_redact->start_text.empty());
  // One step each for the drawing, the switch off and the switch on. A single Undo therefore
  // brings the explicit range back.
  EXPECT_EQ(model().undo.size(), 3u);
  redact(redact::Undo{});
  EXPECT_EQ(model().regions[0].time_range, (core::ParamTimeRange{0, 2.0}));
  // Without a selection the time messages change nothing.
  redact(redact::Select{std::nullopt});
  own(SetBoxWholeVideo{true});
  EXPECT_TRUE(model().regions[0].time_range);
}

TEST_F(VideoRedactMessages, StrengthIsClampedAndNeedsNoBox) {
  open();
  struct Case {
    double sent, stored;
  };
  // The order matters: NaN comes last and must leave the 42.5 stored just before it.
  for (const Case c : {Case{140, 100}, Case{-3, 0}, Case{42.5, 42.5}, Case{std::nan(""), 42.5}}) {
    own(SetBlurStrength{c.sent});
    EXPECT_EQ(at().video_redact->blur_strength, c.stored) << c.sent;
  }
  // The arrows move the strength by 1: 42.5 goes up to 43.5, then Down and Left each take one off.
  at().focused_id = "blur-strength";
  key(Named::ArrowRight);
  EXPECT_EQ(at().video_redact->blur_strength, 43.5);
  key(Named::ArrowDown);
  key(Named::ArrowLeft);
  EXPECT_EQ(at().video_redact->blur_strength, 41.5);
}

TEST_F(VideoRedactMessages, ArrowsOnTheFrameSliderStepOneFrame) {
  open(10.0, 30.0, 1.0);
  at().focused_id = "frame-slider";
  key(Named::ArrowRight);
  EXPECT_NEAR(at().video_crop->frame_time, 1.0 + 1.0 / 30, 1e-9);
  EXPECT_TRUE(at().video_crop->frame_request_pending);
  // The first step left a frame request pending, yet the following keys still move the time: back
  // to 1.0, then to 1.0 − 1/30.
  key(Named::ArrowLeft);
  key(Named::ArrowDown);
  EXPECT_NEAR(at().video_crop->frame_time, 1.0 - 1.0 / 30, 1e-9);
  set_video(at(), 10.0, std::nullopt);
  key(Named::ArrowUp);
  EXPECT_NEAR(at().video_crop->frame_time, 1.0, 1e-9) << "0.1 s at an unknown rate";
}

TEST_F(VideoRedactMessages, FiftyBoxesRefuseANewOneButAnExistingOneStillMoves) {
  open();
  add_boxes(50);
  // The grid of 50 boxes ends at (290, 180), so this press hits bare picture and would otherwise
  // begin a box.
  redact(redact::Press{{315, 235}, 0, HandleKind::None});
  EXPECT_EQ(model().regions.size(), 50u);
  EXPECT_FALSE(at().video_redact->pending_gesture);
  // Dragging from (10, 10) to (15, 20) is a shift of (5, 10), which takes the first box from (0,
  // 0) to (5, 10). The limit applies to new boxes, not to gestures on old ones.
  redact(redact::Press{{10, 10}, 0, HandleKind::Move});
  redact(redact::Drag{{15, 20}});
  redact(redact::Release{});
  EXPECT_EQ(model().regions.size(), 50u);
  EXPECT_EQ(redact::region_rect(model().regions[0]), (CropRect{5, 10, 20, 20}));
}

TEST_F(VideoRedactMessages, AnInterruptedGestureKeepsTheBoxAsOneUndoStep) {
  struct Case {
    const char* name;
    std::function<void(VideoRedactMessages&)> interrupt;
  };
  // None of these messages is a Release, so each has to finish the open gesture itself before
  // doing its own work.
  const Case cases[] = {
      {"a frame step", [](VideoRedactMessages& t) { t.send(video_redact_step(0.04)); }},
      {"a seek", [](VideoRedactMessages& t) { t.send(video_redact_seek(1.5)); }},
      {"the strength slider", [](VideoRedactMessages& t) { t.own(SetBlurStrength{50}); }},
      {"a time edit", [](VideoRedactMessages& t) { t.own(BoxTimeSubmit{true}); }},
  };
  for (const Case& c : cases) {
    // Opening again for each case discards the boxes and history of the one before.
    open();
    redact(redact::Press{{20, 20}, 0, HandleKind::None});
    redact(redact::Drag{{80, 60}});
    ASSERT_TRUE(at().video_redact->pending_gesture) << c.name;
    c.interrupt(*this);
    // No task runs here to deliver the frame, so the flag is cleared by hand. Otherwise the steps
    // below would meet the loading state, in which edits are refused.
    at().video_crop->frame_request_pending = false;  // the new frame has arrived
    EXPECT_FALSE(at().video_redact->pending_gesture) << c.name;
    EXPECT_FALSE(model().drag) << c.name;
    ASSERT_EQ(model().regions.size(), 1u) << c.name;
    EXPECT_EQ(redact::region_rect(model().regions[0]), (CropRect{20, 20, 60, 40})) << c.name;
    // The Release that follows finds no gesture and changes nothing.
    redact(redact::Release{});
    EXPECT_EQ(model().regions.size(), 1u) << c.name;
    // A strength change is a step of its own, taken back first.
    if (at().video_redact->blur_strength != 20) redact(redact::Undo{});
    // The interrupted drawing must be one step: a second entry for it would leave the box in place
    // here.
    redact(redact::Undo{});
    EXPECT_TRUE(model().regions.empty()) << c.name << ": Undo removes the box";
  }
}

TEST_F(VideoRedactMessages, TheStrengthSliderIsInTheUndoHistory) {
  open();
  draw(20, 20, 60, 40);
  // A run of slider moves is one step.
  for (const double value : {30.0, 55.0, 84.0}) own(SetBlurStrength{value});
  EXPECT_EQ(at().video_redact->blur_strength, 84);
  ASSERT_EQ(model().undo.size(), 2u) << "the box and the strength";
  redact(redact::Undo{});
  EXPECT_EQ(at().video_redact->blur_strength, 20) << "Ctrl+Z takes the strength back";
  EXPECT_EQ(model().regions.size(), 1u);
  redact(redact::Redo{});
  EXPECT_EQ(at().video_redact->blur_strength, 84);
  // The strength was changed last and goes back first; the second Undo then removes the box.
  redact(redact::Undo{});
  redact(redact::Undo{});
  EXPECT_TRUE(model().regions.empty());
  EXPECT_EQ(at().video_redact->blur_strength, 20);
  // A move after another change starts a new step.
  draw(20, 20, 60, 40);
  own(SetBlurStrength{40});
  // This box ends the run of strength changes. Without it, 40 and 60 would be one step and Undo
  // would return to 20.
  draw(100, 20, 40, 40);
  own(SetBlurStrength{60});
  redact(redact::Undo{});
  EXPECT_EQ(at().video_redact->blur_strength, 40);
  EXPECT_EQ(model().regions.size(), 2u);
}

TEST_F(VideoRedactMessages, AGestureWhoseBoxesChangedMeanwhileIsDropped) {
  open();
  draw(20, 20, 60, 40);
  redact(redact::Press{{30, 30}, 0, HandleKind::Move});
  // Written past the messages, so the gesture's idea of the boxes is out of date when the next
  // Drag arrives.
  model().regions[0].rect.x = 100;  // something else moved the box
  redact(redact::Drag{{50, 50}});
  EXPECT_FALSE(at().video_redact->pending_gesture);
  EXPECT_FALSE(model().drag);
  // Restoring the box would give 20 and applying the drag of 20 px would move it off 100, so 100
  // rules out both.
  EXPECT_EQ(model().regions[0].rect.x, 100) << "nothing is restored, nothing applied";
}

TEST_F(VideoRedactMessages, WhileAFrameLoadsOnlyTypingIsKept) {
  open(2.0, 4.0);
  select_with_span(0.5, 1.0);
  // Set by hand to hold the editor in the loading state for the messages that follow.
  at().video_crop->frame_request_pending = true;
  own(BoxTimeText{"1.5", false});
  EXPECT_EQ(at().video_redact->end_text, "1.5") << "typed characters stay";
  EXPECT_EQ(span(), (core::ParamTimeRange{0.5, 1.0})) << "not applied while the frame loads";
  redact(redact::ClearAll{});
  send(msg::Reset{});
  own(SetBlurStrength{70});
  EXPECT_EQ(model().regions.size(), 1u);
  EXPECT_EQ(at().video_redact->blur_strength, 20);
  at().video_crop->frame_request_pending = false;
  // The field still holds "1.5", and submitting reads it again now that the frame is there. 1.5 ×
  // 4 = 6 lies on the grid, so it is stored unchanged.
  own(BoxTimeSubmit{false});  // Enter applies what was typed
  EXPECT_EQ(span(), (core::ParamTimeRange{0.5, 1.5}));
}

TEST_F(VideoRedactMessages, ClearAllAndResetStartOver) {
  open();
  draw(20, 20, 60, 40);
  own(SetBlurStrength{70});
  redact(redact::ClearAll{});
  EXPECT_TRUE(model().regions.empty());
  EXPECT_EQ(at().video_redact->blur_strength, 20);
  // Clearing can be undone as one action, so a single Undo is enough to bring the box back.
  redact(redact::Undo{});
  EXPECT_EQ(model().regions.size(), 1u) << "one undo step";
  // Gives Reset a style and a strength that differ from the defaults, so the checks below can't
  // pass by themselves.
  redact(redact::SetStyle{core::RedactStyle::Blur});
  own(SetBlurStrength{5});
  send(msg::Reset{});
  EXPECT_TRUE(model().regions.empty());
  EXPECT_EQ(model().style, core::RedactStyle::Solid);
  EXPECT_EQ(at().video_redact->blur_strength, 20);
}

TEST_F(VideoRedactMessages, ToolsOfThePictureEditorAreIgnored) {
  open();
  redact(redact::SetBrush{true});
  // Blur is accepted elsewhere in these tests, so it is this particular style that is refused, not
  // the message.
  redact(redact::SetStyle{core::RedactStyle::Pixelate});
  redact(redact::ClickAt{{50, 50}});
  redact(redact::DrawFromTo{{10, 10}, {50, 50}});
  EXPECT_FALSE(model().brush);
  EXPECT_EQ(model().style, core::RedactStyle::Solid);
  EXPECT_TRUE(model().regions.empty());
}

TEST_F(VideoRedactMessages, ThePreviewRendersOnlyTheBoxesOfTheShownFrame) {
  open(2.0, 25.0, 1.0);
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = kWidth;
  picture->height = kHeight;
  // Four bytes a pixel, 320 × 240 × 4 = 307200 in all. The preview is given real pixels of the
  // frame's size so there is something to render from.
  picture->rgba.assign(std::size_t{kWidth} * kHeight * 4, 128);
  at().preview->picture = picture;
  redact(redact::SetStyle{core::RedactStyle::Blur});
  select_with_span(1.5, 2.0);  // not on the frame at 1.0 s
  own(SetBlurStrength{30});
  EXPECT_FALSE(model().preview_pending) << "no shown box needs a render";
  // Adds a second box whose range includes 1.0 s; the first stays in the model. The new strength
  // then makes a render necessary.
  select_with_span(0.5, 1.5);
  own(SetBlurStrength{40});
  EXPECT_TRUE(model().preview_pending);
}

TEST_F(VideoRedactMessages, TabWalksTheOrderAndEnterActs) {
  open();
  key(Named::Tab);
  EXPECT_EQ(at().focused_id, "redact-canvas");
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(at().focused_id, "zoom-in") << "Shift+Tab from the first wraps to the last";
  key(Named::Tab);
  EXPECT_EQ(at().focused_id, "redact-canvas");
  // "white" is listed with the solid style; switching to blur removes the colour buttons and
  // leaves the focus on an id that is gone.
  at().focused_id = "white";
  redact(redact::SetStyle{core::RedactStyle::Blur});
  key(Named::Tab);
  EXPECT_EQ(at().focused_id, "redact-canvas") << "from an id no longer listed to the first";
  // Tab from a time field starts from that field.
  select_with_span(0.4, 1.0);
  // `focused_id` still names the canvas, so landing on "start-here" shows that the field passed
  // with the key takes precedence.
  key(Named::Tab, 0, video_redact_time_field_id(at(), true));
  EXPECT_EQ(at().focused_id, "start-here");
  // The shown time of 0.2 s is exactly frame 5 at the default 25 fps, so snapping leaves it as it
  // is.
  key(Named::Enter);
  EXPECT_NEAR(span().start, 0.2, 1e-12) << "Enter on start-here sets the start to the shown frame";
  at().focused_id = "whole";
  key(Named::Enter);
  EXPECT_FALSE(model().regions.back().time_range);
  // Keys typed into a field are the field's.
  const auto before = model().regions;
  key(Named::Backspace, 0, video_redact_time_field_id(at(), false));
  EXPECT_EQ(model().regions, before);
}

}  // namespace
}  // namespace quorvanta::desktop::editor::video_redact
