// The crop editor without a window: its part of the update through the
// host (video rectangles on even pixels, arrow steps, presets, Reset), the
// focus order and Enter, the crop selection checks, and the canvas drag
// geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/editor/editor_update.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/video_crop/video_crop_canvas.h"
#include "desktop/editor/media/video_frames.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using testing::HostTest;
using testing::loaded_state;
using Named = ui::Key::Named;

// Builds a video editor on the loaded fixture with its first frame marked as loaded, ten seconds
// long at 30 fps. It leaves media_info unset, so tests that step through frames use loaded_video
// below.
EditorState video_state(std::uint32_t width, std::uint32_t height) {
  EditorState state = loaded_state(width, height, "mp4", "/videos/clip.mp4");
  VideoCropState video;
  video.frame_loaded = true;
  video.frame_width = width;
  video.frame_height = height;
  video.duration = 10;
  video.frame_rate = 30;
  state.video_crop = video;
  return state;
}

// Drives the crop editor by sending messages through editor_update, with no window on screen. Each
// open() stores a state under a fresh id, so one test can hold a video and a picture side by side.
class CropEditor : public HostTest {
 protected:
  // Runs before each test body, so the crop functions are already plugged in when editor_update
  // handles the first message.
  void SetUp() override { crop::crop_plug_seams(seams); }
  // The state is moved into the map. After open() a test has to read and change it through at(),
  // not through its own variable.
  ui::WindowId open(EditorState state) {
    const ui::WindowId window = ui::WindowId::unique();
    editors.emplace(window, std::move(state));
    return window;
  }
  EditorTask send(ui::WindowId window, Message m) { return editor_update(host, window, std::move(m)); }
  EditorState& at(ui::WindowId window) { return editors.at(window); }
  // The message's first member stays empty. A test chooses where the key lands by setting
  // focused_id on the state beforehand, as the Tab and Enter test does.
  EditorTask key(ui::WindowId window, Named n, std::uint32_t modifiers = 0) {
    return send(window, msg::KeyWithFocus{std::nullopt, ui::Key{n, {}}, modifiers});
  }
};

TEST_F(CropEditor, ArrowKeysMoveAVideoTwoPixelsAndAPictureOne) {
  // The rectangle starts at x = 100, so 102 and 101 are the plain steps and 110 is the Shift step
  // for both kinds. Ten is already even, so the video's even-pixel rule leaves that step alone.
  struct Case { bool video; std::uint32_t modifiers; double expected_x; };
  for (const Case c : {Case{true, 0, 102}, Case{true, ui::kShift, 110}, Case{false, 0, 101},
                       Case{false, ui::kShift, 110}}) {
    EditorState state = c.video ? video_state(1920, 1080) : loaded_state(1920, 1080);
    state.crop_rect = CropRect{100, 40, 400, 300};
    const ui::WindowId window = open(std::move(state));
    key(window, Named::ArrowRight, c.modifiers);
    EXPECT_EQ(at(window).crop_rect, (CropRect{c.expected_x, 40, 400, 300})) << c.video << " " << c.modifiers;
  }
}

TEST_F(CropEditor, AVideoRectangleIsKeptOnEvenPixels) {
  const ui::WindowId window = open(video_state(1920, 1080));
  // Planted so the test can see that a changed rectangle clears an earlier status text.
  at(window).status_text = "old";
  // Position and size are each rounded down to an even number: 3 becomes 2, 5 becomes 4, 101
  // becomes 100 and 57 becomes 56. The size texts checked below must show the snapped rectangle,
  // not the one that was sent.
  send(window, msg::CropRectChanged{CropRect{3, 5, 101, 57}});
  EXPECT_EQ(at(window).crop_rect, (CropRect{2, 4, 100, 56}));
  EXPECT_EQ(at(window).width_text, "100");
  EXPECT_EQ(at(window).height_text, "56");
  EXPECT_FALSE(at(window).status_text);
  // A 9 × 9 request is below the 16 pixel minimum for a video, so it grows to 16 × 16 while its
  // even corner stays at (40, 40).
  send(window, msg::CropRectChanged{CropRect{40, 40, 9, 9}});
  EXPECT_EQ(at(window).crop_rect, (CropRect{40, 40, 16, 16}));
}

TEST_F(CropEditor, PresetsKeepTheWholeWideFrameAndCentreTheSquare) {
  const ui::WindowId video = open(video_state(1920, 1080));
  // Presets are numbered in the order of the aspect buttons, from Free at 0, so 3 is 16:9. A 1920
  // × 1080 frame has that ratio already and nothing is cut away.
  send(video, msg::AspectPresetChosen{3});
  EXPECT_EQ(at(video).crop_rect, (CropRect{0, 0, 1920, 1080}));
  EXPECT_EQ(at(video).aspect_preset, 3);

  const ui::WindowId picture = open(loaded_state(800, 600));
  send(picture, msg::AspectPresetChosen{2});
  // The largest square in 800 × 600 has a side of 600, and centring it leaves (800 − 600) / 2 =
  // 100 pixels on the left.
  EXPECT_EQ(at(picture).crop_rect, (CropRect{100, 0, 600, 600}));
  // Near the edge the square is kept inside the picture.
  at(picture).crop_rect = CropRect{700, 100, 100, 400};
  // The old rectangle is centred at x = 750, only 50 pixels from the right edge, so a square
  // around that centre can spill out. The checks fix the equal sides and the horizontal limits,
  // but not the exact size.
  send(picture, msg::AspectPresetChosen{2});
  const CropRect r = at(picture).crop_rect;
  EXPECT_DOUBLE_EQ(r.width, r.height);
  EXPECT_LE(r.x + r.width, 800);
  EXPECT_GE(r.x, 0);
}

TEST_F(CropEditor, ResetReturnsToTheWholeFrameFreeAndFitted) {
  EditorState state = video_state(1280, 720);
  // Rectangle, preset and view are all moved off their starting values, because Reset has to
  // restore each of them. An empty view_transform afterwards means the fitted view.
  state.crop_rect = CropRect{10, 10, 300, 300};
  state.aspect_preset = 2;
  state.view_transform = ViewTransform{2, 5, 5};
  const ui::WindowId window = open(std::move(state));
  send(window, msg::Reset{});
  EXPECT_EQ(at(window).crop_rect, (CropRect{0, 0, 1280, 720}));
  EXPECT_EQ(at(window).aspect_preset, 0);
  EXPECT_FALSE(at(window).view_transform);

  EditorState picture = loaded_state(800, 600);
  picture.crop_rect = CropRect{10, 10, 300, 300};
  picture.aspect_preset = 3;
  picture.view_transform = ViewTransform{2, 5, 5};
  const ui::WindowId picture_window = open(std::move(picture));
  send(picture_window, msg::Reset{});
  EXPECT_EQ(at(picture_window).crop_rect, (CropRect{0, 0, 800, 600}));
  EXPECT_EQ(at(picture_window).aspect_preset, 0);
  EXPECT_FALSE(at(picture_window).view_transform);
}

TEST_F(CropEditor, WhileSavingOnlyTheCanvasIsInTheFocusList) {
  EditorState saving = video_state(640, 480);
  saving.saving = true;
  const auto order = crop::crop_focus_order(saving);
  // The canvas stays in the list during a save, so the focus still has somewhere to be while the
  // controls are out of reach.
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].id, "crop-canvas");
  // The focus list only governs the keyboard. The update itself must also turn down a Reset that
  // reaches it during a save.
  EXPECT_FALSE(crop::crop_update_state(saving, msg::Reset{}));

  // An editor whose picture never loaded, with the reason in status_text. It has a single input,
  // so the entry after the canvas is "close" and not "skip".
  EditorState failed = editor_state_new({std::filesystem::path("/a.png")}, {}, std::nullopt);
  failed.status_text = "broken";
  const auto failed_order = crop::crop_focus_order(failed);
  ASSERT_EQ(failed_order.size(), 2u);
  EXPECT_EQ(failed_order[1].id, "close");
}

TEST_F(CropEditor, FocusOrderOfAPictureAndAFullVideo) {
  EditorState picture = loaded_state(800, 600);
  // The serial becomes part of the size fields' ids, "crop-3-width" and "crop-3-height". The id
  // helpers must return the same strings as the focus list, or focusing a field by id would miss
  // it.
  picture.widget_serial = 3;
  std::vector<std::string> ids;
  for (const FocusRecord& r : crop::crop_focus_order(picture)) ids.push_back(r.id);
  const std::vector<std::string> expected = {
      "crop-canvas", "aspect-Free", "aspect-Original", "aspect-1:1", "aspect-16:9", "aspect-9:16", "aspect-4:3",
      "aspect-3:4", "crop-3-width", "crop-3-height", "format-source", "format-jpg", "format-png", "format-webp",
      "format-tiff", "reset", "save", "zoom-out", "fit", "zoom-in"};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(crop::crop_size_field_id(picture, true), crop_width_field_id(picture));
  EXPECT_EQ(crop::crop_size_field_id(picture, false), crop_height_field_id(picture));

  // A video showing its whole frame has no save target; a batch ends on Skip.
  EditorState video = video_state(640, 480);
  // A second input turns the editor into a batch, which is what puts "skip" at the end of the
  // list.
  video.inputs.push_back(std::filesystem::path("/videos/b.mp4"));
  ids.clear();
  for (const FocusRecord& r : crop::crop_focus_order(video)) ids.push_back(r.id);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "save"), ids.end());
  // A video's list has no size fields, so the id that the helper returns must not turn up in it.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), crop::crop_size_field_id(video, true)), ids.end());
  EXPECT_EQ(ids.back(), "skip");
}

TEST_F(CropEditor, TabWrapsAndEnterRunsTheFocusedAction) {
  const ui::WindowId window = open(loaded_state(800, 600));
  // "zoom-in" is the last entry of a picture's focus order, so a Tab from here has to wrap round
  // to the canvas.
  at(window).focused_id = "zoom-in";
  key(window, Named::Tab);
  EXPECT_EQ(at(window).focused_id, "crop-canvas");
  at(window).focused_id = "aspect-1:1";
  key(window, Named::Enter);
  // Enter on the focused button has the same effect as sending AspectPresetChosen{2}: preset 2 and
  // the centred 600 × 600 square.
  EXPECT_EQ(at(window).aspect_preset, 2);
  EXPECT_EQ(at(window).crop_rect, (CropRect{100, 0, 600, 600}));
  // The canvas has no action, so Enter saves.
  at(window).focused_id = "crop-canvas";
  // The square chosen above cuts the picture, so there is something to save. With the whole
  // picture selected, Save would only set a status text.
  key(window, Named::Enter);
  EXPECT_TRUE(at(window).saving);
}

// The frame-source message a message carries; none for any other.
VideoFrameMessage frame_of(const Message& m) {
  const auto* frame = std::get_if<msg::CropFrame>(&m.value);
  // A tick with the largest 64-bit value stands for "no frame message". Comparing it with an
  // expected StepFrame then fails the check instead of dereferencing a null pointer.
  return frame && frame->message.value ? *frame->message.value : VideoFrameMessage{VideoFrameTick{~0ull}};
}

// A video crop with its information loaded: 30 fps, 10 s.
EditorState loaded_video(std::uint32_t width, std::uint32_t height, bool picture = true) {
  // Without a picture the state comes from editor_state_new with a numeric input, so no frame has
  // been shown yet, although the media information below is already filled in.
  EditorState state = picture ? video_state(width, height) : editor_state_new({std::uint64_t{3}}, {}, std::nullopt);
  if (!picture) state.video_crop = video_frame_state_new();
  jobs::MediaSourceInfo info;
  info.record.path = "/videos/clip.mp4";
  info.info.video = engines::media::PreviewVideo{30.0, width, height};
  info.info.duration_seconds = 10;
  state.video_crop->media_info = info;
  // One second into the clip leaves room for a step in either direction.
  state.video_crop->frame_time = 1;
  return state;
}

TEST_F(CropEditor, AVideoFocusOrderStartsWithTheFrameButtons) {
  std::vector<std::string> ids;
  EditorState video = loaded_video(640, 480);
  // A quarter of the frame, so that "save" is listed; a video showing its whole frame leaves it
  // out.
  video.crop_rect = CropRect{0, 0, 320, 240};
  const auto order = crop::crop_focus_order(video);
  for (const FocusRecord& r : order) ids.push_back(r.id);
  const std::vector<std::string> expected = {
      "crop-canvas", "frame-previous", "frame-next", "aspect-Free", "aspect-Original", "aspect-1:1", "aspect-16:9",
      "aspect-9:16", "aspect-4:3", "aspect-3:4", "reset", "save", "zoom-out", "fit", "zoom-in"};
  EXPECT_EQ(ids, expected);
  // Entries 1 and 2 are the previous and next buttons. Their actions carry a signed step in
  // seconds, one frame at 30 fps being 1/30.
  ASSERT_TRUE(order[2].action);
  EXPECT_EQ(frame_of(*order[2].action), (VideoFrameMessage{StepFrame{1.0 / 30}}));
  ASSERT_TRUE(order[1].action);
  EXPECT_EQ(frame_of(*order[1].action), (VideoFrameMessage{StepFrame{-1.0 / 30}}));
  // The selection is unchanged, so the waiting frame alone takes "save" out of the list.
  video.video_crop->frame_request_pending = true;
  ids.clear();
  for (const FocusRecord& r : crop::crop_focus_order(video)) ids.push_back(r.id);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "save"), ids.end()) << "no save while a frame is awaited";

  // Before the first frame only the frame buttons follow the canvas.
  ids.clear();
  // With no frame there is nothing to crop or zoom, so the presets, Reset, Save and the zoom
  // buttons are all absent.
  for (const FocusRecord& r : crop::crop_focus_order(loaded_video(640, 480, false))) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"crop-canvas", "frame-previous", "frame-next"}));
}

TEST_F(CropEditor, EnterOnTheNextFrameButtonStepsOneFrame) {
  const ui::WindowId window = open(loaded_video(640, 480));
  at(window).focused_id = "frame-next";
  key(window, Named::Enter);
  // From one second, a step of 1/30 gives 31/30. The new time is stored at once, while the frame
  // itself is only requested: the pending flag is set and the timer is armed.
  EXPECT_NEAR(at(window).video_crop->frame_time, 31.0 / 30, 1e-9);
  EXPECT_TRUE(at(window).video_crop->frame_request_pending);
  EXPECT_TRUE(at(window).video_crop->timer_armed);
  // The focus stays on the button, so pressing Enter again steps on from there.
  EXPECT_EQ(at(window).focused_id, "frame-next");
}

TEST_F(CropEditor, AWholePictureIsNotSaved) {
  const ui::WindowId window = open(loaded_state(800, 600));
  // A picture lists "save" even when nothing is cut away, so the refusal has to come from the
  // update, which explains it in status_text and starts no save.
  send(window, msg::Save{});
  EXPECT_FALSE(at(window).saving);
  EXPECT_EQ(at(window).status_text, std::string(crop::kFullFrameText));
}

TEST(VideoFrameTasks, EvenRectangles) {
  // The second row widens 9 to the minimum of 16. The third frame is smaller than that minimum, so
  // all of its 10 × 10 pixels are taken. An 11 pixel wide frame offers only 10 even columns. In
  // the last row 1915 + 40 passes 1920, so the box keeps its width and moves left to 1880.
  struct Case { CropRect in; std::uint32_t w, h; CropRect out; };
  const Case cases[] = {
      {{3, 5, 101, 57}, 1920, 1080, {2, 4, 100, 56}},
      {{100, 100, 9, 40}, 1920, 1080, {100, 100, 16, 40}},
      {{0, 0, 4, 4}, 10, 10, {0, 0, 10, 10}},
      {{7, 0, 30, 10}, 11, 10, {0, 0, 10, 10}},
      {{1915, 0, 40, 20}, 1920, 1080, {1880, 0, 40, 20}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crop::video_crop_even_rect(c.in, c.w, c.h), c.out) << c.in.x << "," << c.in.width << " in " << c.w;
  }
}

TEST(CropSelectionCheck, WholeFramesAfterTheEvenSnap) {
  // The comparison is made after snapping: 1920 fills a 1921 pixel frame because the odd column
  // cannot be used, an x of 1 falls back to 0, and a width of 4 grows to the whole 16. A width of
  // 1919 rounds down and leaves part of the frame out. A NaN width does not count as the full
  // frame.
  struct Case { std::uint32_t w, h; CropRect rect; bool full; };
  const Case cases[] = {
      {1920, 1080, {0, 0, 1919, 1080}, false},
      {1921, 1080, {0, 0, 1920, 1080}, true},
      {1920, 1080, {1, 0, 1920, 1080}, true},
      {16, 100, {0, 0, 4, 100}, true},
      {16, 100, {0, 0, 16, 50}, false},
      {1, 1, {0, 0, 1, 1}, true},
      {100, 100, {0, 0, NAN, 100}, false},
  };
  for (const Case& c : cases) {
    EditorState state = loaded_state(c.w, c.h);
    state.crop_rect = c.rect;
    EXPECT_EQ(crop::crop_is_full_frame(state), c.full) << c.w << " " << c.rect.width;
    // In an idle editor with a loaded picture the two checks are exact opposites. The cases below
    // show that this does not hold otherwise.
    EXPECT_EQ(crop::crop_changes_frame(state), !c.full) << c.w << " " << c.rect.width;
  }
  EditorState busy = loaded_state(100, 100);
  busy.crop_rect = CropRect{0, 0, 50, 50};
  // During a save both checks answer false, so neither can be read as the negation of the other.
  // The same holds for the editor without a picture below.
  busy.saving = true;
  EXPECT_FALSE(crop::crop_changes_frame(busy));
  EXPECT_FALSE(crop::crop_is_full_frame(busy));
  const EditorState empty = editor_state_new({std::filesystem::path("/a.png")}, {}, std::nullopt);
  EXPECT_FALSE(crop::crop_is_full_frame(empty));
  EXPECT_FALSE(crop::crop_changes_frame(empty));
}

// ---- the canvas's drags ----

crop::CropDrag drag_from(double x, double y, CropRect rect, HandleKind kind) {
  // The view has scale 1 and no offset, so pointer positions in these tests are picture pixels. It
  // belongs to the drag itself, together with the rectangle at the moment of the press.
  return crop::CropDrag{ui::Point{x, y}, rect, ViewTransform{1, 0, 0}, kind};
}

TEST(CropCanvas, ASmallMoveChangesNothing) {
  // The pointer moves by only 2 and 1.5 pixels, which does not yet count as a drag, and the
  // starting rectangle comes back unchanged. A pan drag gives no rectangle at all, even after 50
  // pixels.
  const CropRect rect{10, 10, 100, 100};
  const auto out = crop::crop_drag_rect(drag_from(110, 110, rect, HandleKind::BottomRight), false, false,
                                        ImageSize{400, 300}, 112, 111.5, 1);
  EXPECT_EQ(out, rect);
  EXPECT_FALSE(crop::crop_drag_rect(drag_from(0, 0, rect, crop::kPanDrag), false, false, ImageSize{400, 300}, 50,
                                    50, 1));
}

TEST(CropCanvas, NewSelections) {
  const ImageSize image{400, 300};
  const CropRect whole{0, 0, 400, 300};
  const ViewTransform view{1, 0, 0};
  // Inside a whole-picture rectangle a drag starts a new selection.
  EXPECT_EQ(crop::crop_drag_kind_at(whole, image, view, 200, 150), crop::kNewSelection);
  // A rectangle smaller than the picture has room to travel, so the same press inside it moves it
  // instead.
  EXPECT_EQ(crop::crop_drag_kind_at(CropRect{50, 50, 200, 100}, image, view, 150, 100), HandleKind::Move);

  auto right_down = crop::crop_drag_rect(drag_from(100, 100, whole, crop::kNewSelection), false, false, image, 180,
                                         150, 1);
  EXPECT_EQ(right_down, (CropRect{100, 100, 80, 50}));
  // From the right edge, down and left: the bottom-left corner follows.
  auto down_left = crop::crop_drag_rect(drag_from(400, 100, whole, crop::kNewSelection), false, false, image, 300,
                                        160, 1);
  EXPECT_EQ(down_left, (CropRect{300, 100, 100, 60}));
  // To the right the pointer is held at the edge: one pixel wide.
  auto right = crop::crop_drag_rect(drag_from(400, 100, whole, crop::kNewSelection), false, false, image, 450, 160, 1);
  ASSERT_TRUE(right);
  // The pointer at 450 is held at the picture's edge, 400, which is also where the drag began. The
  // width would be zero without the one pixel minimum.
  EXPECT_DOUBLE_EQ(right->width, 1);
}

TEST(CropCanvas, ALockedDragKeepsItsRatio) {
  const ImageSize image{1920, 1080};
  // 320 × 180 is already 16:9, so the lock only has to keep the ratio while a corner, an edge or
  // the opposite corner is dragged.
  const CropRect start{100, 100, 320, 180};
  for (const auto kind : {HandleKind::BottomRight, HandleKind::Right, HandleKind::TopLeft}) {
    const auto out = crop::crop_drag_rect(drag_from(420, 280, start, kind), true, false, image, 700, 330, 16.0 / 9);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->width / out->height, 16.0 / 9, 1e-6) << static_cast<int>(kind);
    EXPECT_LE(out->x + out->width, 1920 + 1e-9);
  }
}

TEST(CropCanvas, WheelZoomAndSizeLabel) {
  // A wheel line adds 0.12 to the exponent and a pixel adds 0.003, so 100 pixels give 0.3. Twenty
  // lines would give 2.4, but the exponent is held between −2 and 2.
  EXPECT_DOUBLE_EQ(crop::crop_wheel_factor(1, true), std::exp(0.12));
  EXPECT_DOUBLE_EQ(crop::crop_wheel_factor(100, false), std::exp(0.3));
  EXPECT_DOUBLE_EQ(crop::crop_wheel_factor(20, true), std::exp(2.0));
  EXPECT_DOUBLE_EQ(crop::crop_wheel_factor(-20, true), std::exp(-2.0));
  // The label rounds to the nearest whole pixel: 1920.4 becomes 1920 and 1079.6 becomes 1080.
  EXPECT_EQ(crop::crop_size_label(CropRect{0, 0, 1920.4, 1079.6}, ImageSize{1920, 1080}), "1920 × 1080 px");
}

}  // namespace
}  // namespace quorvanta::desktop::editor

namespace quorvanta::desktop::editor {
namespace {

// The overlay's input on a 648 × 548 canvas showing an 800 × 600 picture
// at scale 0.75 with offsets (24, 49).
class CropCanvasInput : public ::testing::Test {
 protected:
  // The tests only inspect the replies and never apply their messages, so this state keeps the
  // whole picture and the fitted view until a test changes it.
  EditorState state = testing::loaded_state(800, 600);
  // Carries the drag and the held Space key from one event to the next, so events must be sent in
  // the order a pointer would produce them.
  crop::CropCanvasState canvas;
  ui::Rect bounds{0, 0, 648, 548};

  ui::CanvasReply<Message> event(ui::CanvasEvent::Type type, double x, double y,
                                 ui::MouseButton button = ui::MouseButton::Left, std::uint32_t modifiers = 0) {
    ui::CanvasEvent e;
    e.type = type;
    e.position = ui::Point{x, y};
    e.button = button;
    e.modifiers = modifiers;
    return crop::crop_canvas_update(state, canvas, e, bounds);
  }
  template <class T>
  static const T* message(const ui::CanvasReply<Message>& reply) {
    // The pointer refers into the reply, so a caller keeps the reply in a variable for as long as
    // it uses the result.
    return reply.message ? std::get_if<T>(&reply.message->value) : nullptr;
  }
};

TEST_F(CropCanvasInput, ACornerDragResizesFromTheOppositeCorner) {
  using Type = ui::CanvasEvent::Type;
  ASSERT_EQ(editor_fit_transform(state, 648, 548), (ViewTransform{0.75, 24, 49}));
  // The bottom-right corner of the whole picture sits at (624, 499).
  const auto pressed = event(Type::Pressed, 624, 499);
  EXPECT_TRUE(message<msg::FocusCanvas>(pressed));
  EXPECT_EQ(pressed.request.capture, ui::CanvasRequest::Capture::Grab);
  // Converted back to the picture, (474 − 24) / 0.75 is 600 and (349 − 49) / 0.75 is 400. The
  // top-left corner stays at the origin, so these are also the new width and height.
  const auto moved = event(Type::Moved, 474, 349);
  const auto* rect = message<msg::CropRectChanged>(moved);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->rect, (CropRect{0, 0, 600, 400}));
  EXPECT_EQ(crop::crop_size_label(rect->rect, ImageSize{800, 600}), "600 × 400 px");
  EXPECT_EQ(event(Type::Released, 474, 349).request.capture, ui::CanvasRequest::Capture::Release);
  // The release has ended the drag, so a further move must not produce another rectangle.
  EXPECT_FALSE(event(Type::Moved, 400, 300).message);
}

TEST_F(CropCanvasInput, SpaceDragPansAndTheWheelZoomsAboutThePointer) {
  using Type = ui::CanvasEvent::Type;
  ui::CanvasEvent space;
  space.type = Type::KeyPressed;
  space.key = ui::Key{ui::Key::Named::Space, {}};
  // The canvas remembers that Space is held, so the cursor changes before any button is pressed
  // and the next press pans instead of selecting.
  crop::crop_canvas_update(state, canvas, space, bounds);
  EXPECT_EQ(crop::crop_canvas_cursor(state, canvas, bounds, ui::Point{300, 300}), ui::CursorShape::Grabbing);
  event(Type::Pressed, 300, 300);
  const auto pan = event(Type::Moved, 320, 290);
  const auto* panned = message<msg::ViewChanged>(pan);
  ASSERT_TRUE(panned);
  // A pan adds the pointer's screen movement to the offsets, 24 + 20 and 49 − 10, and leaves the
  // scale alone.
  EXPECT_EQ(panned->view, (ViewTransform{0.75, 44, 39}));
  event(Type::Released, 320, 290);

  ui::CanvasEvent wheel;
  wheel.type = Type::Wheel;
  wheel.position = ui::Point{324, 274};
  wheel.wheel_lines = ui::Point{0, 1};
  const auto zoomed = crop::crop_canvas_update(state, canvas, wheel, bounds);
  const auto* view = message<msg::ViewChanged>(zoomed);
  ASSERT_TRUE(view);
  // One wheel line multiplies the scale by exp(0.12), from 0.75 to about 0.846. The pan above was
  // never applied to the state, so the zoom starts from the fitted view, where x = 324 shows
  // picture column 400.
  EXPECT_NEAR(view->view.scale, 0.75 * std::exp(0.12), 1e-9);
  // The picture point under the pointer stays there.
  EXPECT_NEAR((324 - view->view.offset_x) / view->view.scale, 400, 1e-6);
}

TEST_F(CropCanvasInput, DuringASavePressesStartNothing) {
  using Type = ui::CanvasEvent::Type;
  state.saving = true;
  // Without the save, this press would begin a new selection. The long move after it shows that no
  // drag was left waiting either.
  EXPECT_FALSE(event(Type::Pressed, 300, 300).message);
  EXPECT_FALSE(event(Type::Moved, 400, 400).message);
  EXPECT_EQ(crop::crop_canvas_cursor(state, canvas, bounds, ui::Point{300, 300}), ui::CursorShape::Default);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
