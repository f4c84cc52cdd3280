// The video redaction view by widget id (the TIME controls, the box count,
// the STYLE rows, the sliders' focus look), the span bar drawn into an
// offscreen picture, and the keyboard focus order in each state.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/editor/media/video_frames.h"
#include "desktop/editor/video_redact/video_redact_view.h"
#include "tests/desktop/editor/video_redact/video_redact_fixture.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using testing::VideoRedactHostTest;

// The checks that only need some palette use the light one, the default of `view`; the slider test
// goes through both.
const look::Theme kLight = look::app_palette(1, 0);
const look::Theme kDark = look::app_palette(2, 0);

// Joins the text depth first, an element before its children. Other kinds add nothing themselves,
// but their children are still searched, so a label can be checked however deeply it is nested.
std::string text_of(const EditorElement& e) {
  std::string out = e.props.kind == ui::Kind::Text ? e.props.text : std::string();
  for (const EditorElement& child : e.children) out += text_of(child);
  return out;
}

// The columns of a 240 × 20 span bar that hold any paint.
std::pair<int, int> painted_columns(const VideoRedactSpanBar& bar, int width = 240) {
  QImage image(width, 20, QImage::Format_ARGB32_Premultiplied);
  // A new `QImage` holds undefined pixels. Without this fill, stray alpha would count as paint.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  video_redact_timeline_draw(painter, bar, kLight, ui::Rect{0, 0, static_cast<double>(width), 20});
  // Painting has to be finished before the pixels are read.
  painter.end();
  int first = -1, last = -1;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 20; ++y) {
      // Any alpha above zero counts, so a faint edge column is included. Only the outermost
      // columns are kept: a gap between them would go unnoticed, and a bar with no paint gives
      // (-1, -1).
      if (qAlpha(image.pixel(x, y)) != 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
  }
  return {first, last};
}

class VideoRedactView : public VideoRedactHostTest {
 protected:
  // Builds a new tree from the current state. A tree made earlier does not follow later messages,
  // so the tests call this again after each change.
  EditorElement view(const look::Theme& theme = kLight) { return video_redact_view(at(), theme, 1200); }
  // Reduces the focus records to their ids, in the order in which Tab visits them.
  std::vector<std::string> order_ids() {
    std::vector<std::string> ids;
    for (const FocusRecord& r : video_redact_focus_order(at())) ids.push_back(r.id);
    return ids;
  }
};

TEST_F(VideoRedactView, SpanBarDrawsTheSelectedRangeAlongTheTrack) {
  // The track is 240 − 14 = 226 px long and runs from x = 7 up to 233, so 232 is the last column
  // painted.
  EXPECT_EQ(painted_columns(VideoRedactSpanBar{true, 0, 2, 2}), (std::pair{7, 232})) << "x = 7 to width - 7";
  // Half of the duration lies at 7 + 226 × 1 / 2 = 120.
  EXPECT_EQ(painted_columns(VideoRedactSpanBar{true, 1, 2, 2}), (std::pair{120, 232}));
  EXPECT_EQ(painted_columns(VideoRedactSpanBar{false, 0, 2, 2}), (std::pair{-1, -1})) << "no span";
  EXPECT_EQ(painted_columns(VideoRedactSpanBar{true, 0, 2, 0}), (std::pair{-1, -1})) << "no duration";
  QImage image(10, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // 10 − 14 would be a negative track length. The returned rectangle is checked here and not the
  // pixels, which is why this image is not filled.
  const auto narrow = video_redact_timeline_draw(painter, VideoRedactSpanBar{true, 0, 2, 2}, kLight, ui::Rect{0, 0, 10, 20});
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->width, 0) << "a canvas under 14 px gives a zero-width bar";

  // The view hands the selected box's range to the bar.
  open(2.0);
  // No box is selected yet, so there is no range to show.
  EXPECT_FALSE(video_redact_span_bar(at()).has_span);
  select_with_span(0.5, 1.5);
  EXPECT_EQ(video_redact_span_bar(at()), (VideoRedactSpanBar{true, 0.5, 1.5, 2.0}));
}

TEST_F(VideoRedactView, TheFocusedSliderGetsTheHandleBorder) {
  open();
  // The strength slider exists only with the blur style; without this, looking it up would give
  // null.
  redact(redact::SetStyle{core::RedactStyle::Blur});
  for (const char* id : {"frame-slider", "blur-strength"}) {
    for (const auto* theme : {&kLight, &kDark}) {
      // The unfocused look is checked first, so the border of 2 can be put down to the focus and
      // not to the theme.
      at().focused_id.reset();
      EditorElement tree = view(*theme);
      ASSERT_NE(tree.find(id), nullptr) << id;
      EXPECT_EQ(tree.find(id)->props.slider_style(ui::ButtonStatus::Idle).handle_border.width, 0) << id;
      at().focused_id = id;
      tree = view(*theme);
      // The status stays Idle in both checks: the border comes from the keyboard focus, not from
      // hovering or dragging. The radius and rail height are pinned as well, so the handle and
      // rail keep their sizes.
      const ui::SliderStyle style = tree.find(id)->props.slider_style(ui::ButtonStatus::Idle);
      EXPECT_EQ(style.handle_border.width, 2) << id;
      EXPECT_EQ(style.handle_radius, 7) << id;
      EXPECT_EQ(style.rail_height, 4) << id;
    }
  }
}

TEST_F(VideoRedactView, WholeVideoFollowsTheSelectedBox) {
  open(2.0);
  EditorElement tree = view();
  ASSERT_NE(tree.find("whole"), nullptr);
  // With nothing selected the switch shows its resting state, checked but disabled, and the time
  // fields are absent altogether.
  EXPECT_TRUE(tree.find("whole")->props.checked);
  EXPECT_FALSE(tree.find("whole")->props.enabled) << "no box selected";
  EXPECT_EQ(tree.find(video_redact_time_field_id(at(), true)), nullptr);
  EXPECT_EQ(text_of(*tree.find("box-count")), "0 boxes");
  EXPECT_FALSE(tree.find("clear")->props.enabled);
  // The hint and the Save button are opposites: the hint stands while there is no box and goes
  // once Save is enabled.
  EXPECT_NE(tree.find("save-hint"), nullptr);
  EXPECT_FALSE(tree.find("save")->props.enabled);

  draw(20, 20, 60, 40);
  tree = view();
  EXPECT_TRUE(tree.find("whole")->props.checked);
  // Drawing also selects the new box, which is what enables the switch.
  EXPECT_TRUE(tree.find("whole")->props.enabled);
  EXPECT_EQ(text_of(*tree.find("box-count")), "1 box");
  EXPECT_TRUE(tree.find("save")->props.enabled);
  EXPECT_EQ(tree.find("save-hint"), nullptr);
  // Unchecking sends its message; the rows then show 0 and the duration.
  send(tree.find("whole")->on_toggle(false));
  tree = view();
  EXPECT_FALSE(tree.find("whole")->props.checked);
  // The ids come from the helper because they contain the window state's serial number, which this
  // test does not fix.
  const EditorElement* start = tree.find(video_redact_time_field_id(at(), true));
  const EditorElement* end = tree.find(video_redact_time_field_id(at(), false));
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(start->props.text, "0:00.00");
  EXPECT_EQ(end->props.text, "0:02.00");
  EXPECT_EQ(start->props.placeholder, "0:00.00");
  // The flag in both time messages tells the fields apart: true is the start, false the end.
  EXPECT_EQ(*start->on_submit, Message(msg::VideoRedact{BoxTimeSubmit{true}}));
  EXPECT_EQ(end->on_input("0:01.5"), Message(msg::VideoRedact{BoxTimeText{"0:01.5", false}}));
  EXPECT_NE(tree.find("start-here"), nullptr);
  EXPECT_NE(tree.find("end-here"), nullptr);
}

TEST_F(VideoRedactView, StyleRowsCountAndLimit) {
  open();
  EditorElement tree = view();
  for (const char* id : {"black", "white", "custom"}) EXPECT_NE(tree.find(id), nullptr) << id;
  EXPECT_EQ(tree.find("blur-strength"), nullptr);
  EXPECT_EQ(tree.find("pixelate"), nullptr);
  redact(redact::SetStyle{core::RedactStyle::Blur});
  // Fills the list to the limit without selecting anything. At 50 boxes the limit text is already
  // shown, the same count at which a new box is refused.
  add_boxes(50);
  tree = view();
  for (const char* id : {"black", "white", "custom"}) EXPECT_EQ(tree.find(id), nullptr) << id;
  // 20 is the strength of a freshly opened editor.
  EXPECT_EQ(text_of(*tree.find("strength-label")), "Strength \u00b7 20");
  EXPECT_NE(tree.find("style-warning"), nullptr);
  EXPECT_EQ(text_of(*tree.find("box-limit")), std::string(kTooManyText));
  EXPECT_EQ(text_of(*tree.find("box-count")), "50 boxes");
  EXPECT_EQ(text_of(*tree.find("video-redact-title")), "Redact \u00b7 clip.mp4");
}

TEST_F(VideoRedactView, WhileLoadingTheEditingControlsAreOff) {
  open();
  // With a box present, Clear and Save would normally be enabled, so the checks below show the
  // effect of loading alone.
  draw(20, 20, 60, 40);
  at().video_crop->frame_request_pending = true;
  EditorElement tree = view();
  EXPECT_NE(tree.find("frame-loading"), nullptr);
  EXPECT_FALSE(tree.find("clear")->props.enabled);
  EXPECT_FALSE(tree.find("reset")->props.enabled);
  EXPECT_FALSE(tree.find("save")->props.enabled);
  EXPECT_TRUE(tree.find("frame-next")->props.enabled) << "frames still move";
  // A failed load: the stage says so and offers Close.
  at().preview.reset();
  at().video_crop->frame_request_pending = false;
  at().status_text = "Load video frame: no frame";
  tree = view();
  ASSERT_NE(tree.find("close"), nullptr);
  EXPECT_TRUE(tree.find("close")->props.enabled);
  // The box is still in the model, so these buttons are off because of the failure and not because
  // there is nothing to save or clear.
  for (const char* id : {"save", "reset", "clear"}) EXPECT_FALSE(tree.find(id)->props.enabled) << id;
}

TEST_F(VideoRedactView, FocusOrderFollowsTheState) {
  struct Case {
    const char* name;
    std::function<void(VideoRedactView&, EditorState&)> set;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> tail = {"reset", "zoom-out", "fit", "zoom-in"};
  // `head` is taken by value and extended, so the shared `frames` and `tail` lists stay unchanged
  // between cases.
  const auto join = [](std::vector<std::string> head, const std::vector<std::string>& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  const std::vector<std::string> frames = {"redact-canvas", "frame-slider", "frame-previous", "frame-next"};
  // Each case lists the complete order, so an extra id fails as surely as a missing one. "-S-"
  // marks where the state's serial number goes.
  const std::vector<Case> cases = {
      {"nothing drawn", [](VideoRedactView&, EditorState&) {},
       join(join(frames, {"solid", "blur", "black", "white", "custom"}), tail)},
      {"a box with a range and a custom colour",
       [](VideoRedactView& v, EditorState&) {
         // A selected box with a range adds the two time fields and their buttons after "whole"; a
         // box without one, as in the next case, adds "whole" alone.
         v.select_with_span(0.5, 1.0);
         // Puts the colour's text field into the order, directly after "custom".
         v.redact(redact::EditHex{});
       },
       join(frames, {"whole", "video-time-S-true", "start-here", "video-time-S-false", "end-here", "solid", "blur",
                     "black", "white", "custom", "crop-S-width", "clear", "reset", "save", "zoom-out", "fit", "zoom-in"})},
      {"blur with a box",
       [](VideoRedactView& v, EditorState&) {
         v.draw(20, 20, 60, 40);
         v.redact(redact::SetStyle{core::RedactStyle::Blur});
       },
       join(frames, {"whole", "solid", "blur", "blur-strength", "clear", "reset", "save", "zoom-out", "fit", "zoom-in"})},
      {"a frame loading", [](VideoRedactView&, EditorState& s) { s.video_crop->frame_request_pending = true; }, frames},
      {"saving", [](VideoRedactView&, EditorState& s) { s.saving = true; }, {"redact-canvas"}},
      {"video not known yet",
       [](VideoRedactView&, EditorState& s) {
         // Without media information there is nothing to step through, so even the frame controls
         // drop out. In the failed case below, the information remains and the frame controls
         // stay.
         VideoRedactHostTest::forget_video(s);
         s.preview.reset();
       },
       {"redact-canvas"}},
      {"load failed",
       [](VideoRedactView&, EditorState& s) {
         s.preview.reset();
         s.status_text = "no frame";
       },
       join(frames, {"close"})},
  };
  for (const Case& c : cases) {
    open();
    // Has to follow `open`, which replaces the whole state. With the serial fixed,
    // "video-time-S-true" becomes "video-time-9-true".
    at().widget_serial = 9;
    c.set(*this, at());
    std::vector<std::string> expected;
    for (std::string id : c.expected) {
      // Both markers are three characters long, and an id without one passes through unchanged.
      if (const auto at_s = id.find("-S-"); at_s != std::string::npos) id.replace(at_s, 3, "-9-");
      expected.push_back(id);
    }
    EXPECT_EQ(order_ids(), expected) << c.name;
  }
}

// The frame-source message a frame control sends.
VideoFrameMessage frame_of(const Message& m) { return *std::get<msg::CropFrame>(m.value).message.value; }

TEST_F(VideoRedactView, FrameControlsAndActions) {
  open(2.0, 25.0);
  const auto order = video_redact_focus_order(at());
  // Entries 2 and 3 are "frame-previous" and "frame-next", after the canvas and the slider. One
  // frame at 25 fps is 1 / 25 = 0.04 s.
  EXPECT_EQ(frame_of(*order[2].action), (VideoFrameMessage{StepFrame{-0.04}}));
  EXPECT_EQ(frame_of(*order[3].action), (VideoFrameMessage{StepFrame{0.04}}));
  VideoRedactHostTest::set_video(at(), 2.0, std::nullopt);
  EXPECT_EQ(frame_of(*video_redact_focus_order(at())[3].action), (VideoFrameMessage{StepFrame{0.1}}))
      << "0.1 s at an unknown rate";
  const EditorElement tree = view();
  // The slider falls back to the same 0.1 s as the buttons, so dragging and stepping use one grid.
  EXPECT_EQ(tree.find("frame-slider")->props.step, 0.1);
  EXPECT_EQ(tree.find("frame-slider")->props.max, 2.0);
  // The slider sends an absolute time, while the buttons send a signed distance from the shown
  // one.
  EXPECT_EQ(frame_of(tree.find("frame-slider")->on_change(1.5)), (VideoFrameMessage{SeekFrame{1.5}}));
  // A click wraps the step together with the button's id; the focus order's action above carries
  // the bare frame message. The reference points into `tree`, which therefore has to stay alive.
  const auto& next = std::get<msg::FieldSubmitted>(tree.find("frame-next")->on_press->value);
  EXPECT_EQ(next.id, "frame-next");
  EXPECT_EQ(frame_of(*next.inner), (VideoFrameMessage{StepFrame{0.1}}));
}

}  // namespace
}  // namespace quorvanta::desktop::editor::video_redact
