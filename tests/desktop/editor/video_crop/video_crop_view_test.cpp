// The crop editor's view by widget id: the hint lines at the 900 px
// threshold, the zoom label, the failure placeholder, "Keep …" and saving.
#include <gtest/gtest.h>

#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/video_crop/video_crop_view.h"
#include "desktop/editor/media/video_frames.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::loaded_state;

// Joins an element's own text with that of its children, depth first and without separators. A
// check therefore holds whether a label sits on the widget itself or on a child inside it.
std::string text_of(const EditorElement& e) {
  std::string out = e.props.text;
  for (const EditorElement& child : e.children) out += text_of(child);
  return out;
}

// The frame-source message a message carries; none for any other.
VideoFrameMessage frame_of(const Message& m) {
  const auto* frame = std::get_if<msg::CropFrame>(&m.value);
  // The largest tick value stands for "no frame message", so a comparison with an expected
  // SeekFrame fails cleanly.
  return frame && frame->message.value ? *frame->message.value : VideoFrameMessage{VideoFrameTick{~0ull}};
}

// Builds the element tree directly from a state, with no host or window, and looks widgets up by
// id. Only the width varies between tests.
class CropView : public ::testing::Test {
 protected:
  look::Theme theme = look::app_palette(1, 0);
  EditorElement view(const EditorState& s, int width = 1040) {
    return crop::crop_view(s, theme, ui::WindowSize{width, 700});
  }
  std::string text(const EditorState& s, std::string_view id, int width = 1040) {
    const EditorElement tree = view(s, width);
    const EditorElement* e = tree.find(id);
    return e ? text_of(*e) : std::string("<none>");
  }
};

TEST_F(CropView, HintsAreShortBelowNineHundredPixels) {
  EditorState s = loaded_state(800, 600);
  // 899 and 900 lie on either side of the threshold, and 900 itself already gets the long form.
  EXPECT_EQ(text(s, "crop-hint", 899), "Drag to crop \u00b7 Scroll to zoom");
  EXPECT_EQ(text(s, "crop-hint", 900), "Drag to crop \u00b7 Shift keeps ratio \u00b7 Space-drag pans \u00b7 Scroll to zoom");
  // Focus on the canvas replaces the pointer hints with the keyboard ones, at both lengths.
  s.focused_id = "crop-canvas";
  EXPECT_EQ(text(s, "crop-hint", 899), "Arrows move \u00b7 Shift: 10 px \u00b7 Enter saves");
  EXPECT_EQ(text(s, "crop-hint", 900),
            "Arrow keys move 1 px \u00b7 Shift: 10 px \u00b7 Tab edits size \u00b7 Enter saves \u00b7 Esc closes");
}

TEST_F(CropView, ZoomLabelAndFormatChoice) {
  EditorState s = loaded_state(800, 600, "bmp", "/photos/scan.bmp");
  EXPECT_EQ(text(s, "fit"), "Fit");
  // An explicit view shows its scale as a percentage, so 0.8 reads "80 %". Without one, the label
  // is "Fit".
  s.view_transform = ViewTransform{0.8, 0, 0};
  EXPECT_EQ(text(s, "fit"), "80 %");
  // A BMP copy is written as PNG.
  EXPECT_EQ(text(s, "format-source"), "Keep PNG");
  const EditorElement tree = view(s);
  const EditorElement* width = tree.find(crop::crop_size_field_id(s, true));
  ASSERT_NE(width, nullptr);
  // The size field starts out with the width of the whole picture.
  EXPECT_EQ(width->props.text, "800");
  ASSERT_NE(tree.find("aspect-1:1"), nullptr);
  EXPECT_TRUE(tree.find("aspect-1:1")->on_press);
}

TEST_F(CropView, AFailedPictureOffersCloseOrSkip) {
  // No picture is loaded and status_text holds the reason, which together bring up the placeholder
  // in place of the usual hints.
  EditorState s = editor_state_new({std::filesystem::path("/photos/broken.png")}, {}, std::nullopt);
  s.source_name = "broken.png";
  s.status_text = "The file is damaged.";
  EXPECT_EQ(text(s, "crop-cant-preview"), "Can\u2019t preview broken.png");
  EXPECT_EQ(text(s, "editor-status"), "The file is damaged.");
  EXPECT_NE(view(s).find("close"), nullptr);
  EXPECT_EQ(view(s).find("crop-hint"), nullptr);
  // With another input waiting, "skip" takes the place of "close", so only one of them is present
  // at a time.
  s.inputs.push_back(std::filesystem::path("/photos/next.png"));
  EXPECT_EQ(view(s).find("close"), nullptr);
  EXPECT_NE(view(s).find("skip"), nullptr);
}

TEST_F(CropView, SavingDisablesTheControls) {
  EditorState s = loaded_state(800, 600);
  // Half the width and height gives Save something to do, so its missing handler further down can
  // only come from the save in progress.
  s.crop_rect = CropRect{0, 0, 400, 300};
  EXPECT_TRUE(view(s).find("save")->on_press);
  s.saving = true;
  const EditorElement tree = view(s);
  EXPECT_EQ(text_of(*tree.find("save")), "Saving cropped copy\u2026");
  EXPECT_FALSE(tree.find("save")->on_press);
  EXPECT_FALSE(tree.find("aspect-16:9")->on_press);
  EXPECT_FALSE(tree.find("reset")->on_press);
}

TEST_F(CropView, AWholeVideoFrameCannotBeSaved) {
  EditorState s = loaded_state(1280, 720, "mp4", "/videos/clip.mp4");
  // Having a video_crop is what makes this a video. The rectangle still covers the whole frame, so
  // Save has no handler and a hint asks for a selection.
  s.video_crop = VideoCropState{};
  const EditorElement tree = view(s);
  EXPECT_FALSE(tree.find("save")->on_press);
  EXPECT_EQ(text_of(*tree.find("crop-full-frame")), "Drag the edges to choose the part to keep.");
  EXPECT_EQ(tree.find(crop::crop_size_field_id(s, true)), nullptr);
}

TEST_F(CropView, AVideoShowsItsFrameSliderTimeAndStepButtons) {
  EditorState s = loaded_state(1280, 720, "mp4", "/videos/clip.mp4");
  s.video_crop = video_frame_state_new();
  jobs::MediaSourceInfo info;
  info.info.video = engines::media::PreviewVideo{25.0, 1280, 720};
  info.info.duration_seconds = 8;
  s.video_crop->media_info = info;
  s.video_crop->frame_time = 2;
  // Stands for a frame still on its way, which makes the view show its loading text.
  s.video_crop->frame_request_pending = true;
  const EditorElement tree = view(s);
  const EditorElement* slider = tree.find("frame-slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->props.min, 0);
  EXPECT_EQ(slider->props.max, 8);
  EXPECT_EQ(slider->props.value, 2);
  // The slider runs in seconds from 0 to the duration and moves by one frame, 1/25 = 0.04.
  EXPECT_DOUBLE_EQ(slider->props.step, 0.04);
  ASSERT_TRUE(slider->on_change);
  // A slider change becomes a SeekFrame carrying the chosen time in seconds.
  EXPECT_EQ(frame_of(slider->on_change(3.5)), (VideoFrameMessage{SeekFrame{3.5}}));
  EXPECT_EQ(text(s, "frame-time"), media_time_format(2));
  EXPECT_TRUE(tree.find("frame-previous")->on_press);
  EXPECT_EQ(tree.find("frame-next")->props.tooltip, "Next frame");
  EXPECT_NE(text_of(tree).find("Loading frame\u2026"), std::string::npos);

  // The slider and the step buttons stay in the tree during a save but lose their handlers.
  s.saving = true;
  const EditorElement saving = view(s);
  EXPECT_FALSE(saving.find("frame-slider")->on_change);
  EXPECT_FALSE(saving.find("frame-next")->on_press);

  // Before the information arrives the slider spans a microsecond, inert.
  EditorState empty = editor_state_new({std::uint64_t{3}}, {}, std::nullopt);
  empty.video_crop = video_frame_state_new();
  // The preview is borrowed from the loaded state, so the missing media information is what makes
  // the slider inert. Its tiny range keeps the maximum above the minimum.
  empty.preview = s.preview;
  const EditorElement bare = view(empty);
  EXPECT_EQ(bare.find("frame-slider")->props.max, 1e-6);
  EXPECT_FALSE(bare.find("frame-slider")->on_change);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
