// The redaction window without a window: when a scan starts, the canvas
// turning synthetic input into messages, the preview layer's choice of
// picture, and the view read by widget id.
#include <gtest/gtest.h>

#include "core/texts/text_fitting.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/redaction/redact_canvas.h"
#include "desktop/editor/redact/redact_host.h"
#include "desktop/editor/redaction/redact_scan.h"
#include "desktop/editor/redaction/redact_view.h"
#include "desktop/look/palette.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using Type = ui::CanvasEvent::Type;
using A = ui::Action<Message>;

// The viewport set here matches kBounds, so a redraw at that size reports no resize. The pixels
// are a flat grey, since these tests look at sizes, states and messages and not at picture
// content. Tests take the picture away again by resetting s.preview.
EditorState picture_state(bool clean = false, std::uint32_t w = 400, std::uint32_t h = 300) {
  EditorState s = testing::loaded_state(w, h);
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = w;
  picture->height = h;
  picture->rgba.assign(std::size_t{w} * h * 4, 128);
  s.preview->picture = picture;
  s.redact = editor::redact_state_new(clean);
  s.viewport_size = {600, 480};
  return s;
}

// A started scan shows up as a Perform action in the task, so 0 means no work was launched and 1
// means one scan was. Nothing is run here.
std::size_t performs(const EditorTask& task) {
  std::size_t n = 0;
  for (const A& a : task.actions()) n += std::holds_alternative<typename A::Perform>(a.value);
  return n;
}

// ---- starting a scan ----

struct NoStart {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*setup)(EditorState&);
};

TEST(RedactStartDetection, NothingStartsWhileSavingScanningWithoutAPictureOrInAVideoWindow) {
  // Each case spoils one condition of a state that is otherwise ready to scan, so a refusal can be
  // put down to that condition.
  for (const NoStart& c : {NoStart{"saving", [](EditorState& s) { s.saving = true; }},
                           NoStart{"in flight", [](EditorState& s) { s.redact->model.scanning = true; }},
                           NoStart{"no picture", [](EditorState& s) { s.preview.reset(); }},
                           NoStart{"video", [](EditorState& s) { s.video_redact = VideoRedactState{}; }}}) {
    EditorState s = picture_state();
    // A request is queued before the setup so the test can tell a refusal that keeps the request
    // from one that swallows it.
    s.redact->model.scan_request = kScanText;
    c.setup(s);
    const std::uint64_t before = s.redact->model.scan_generation;
    EXPECT_EQ(performs(redact_start_detection(s, ui::WindowId::unique())), 0u) << c.name;
    EXPECT_EQ(s.redact->model.scan_request, kScanText) << c.name << ": the queued scan stays queued";
    EXPECT_EQ(s.redact->model.scan_generation, before) << c.name;
  }
}

TEST(RedactStartDetection, AFreshPictureIsScannedOnceUnlessTheChoiceIsOff) {
  EditorState s = picture_state();
  const ui::WindowId w = ui::WindowId::unique();
  ASSERT_EQ(performs(redact_start_detection(s, w)), 1u);
  RedactState& m = s.redact->model;
  EXPECT_TRUE(m.scanning);
  EXPECT_EQ(m.scan_running, kScanEverything);
  EXPECT_EQ(m.scan_generation, 1u);
  // Clearing the flag by hand plays the part of a finished scan. Without it the next refusal could
  // come from the scan in flight and not from the picture having been scanned already.
  m.scanning = false;
  EXPECT_EQ(performs(redact_start_detection(s, w)), 0u) << "a scanned picture is not scanned again";
  // A queued faces scan starts even so, one counter step later.
  m.scan_request = kScanFacesAndCodes;
  ASSERT_EQ(performs(redact_start_detection(s, w)), 1u);
  EXPECT_EQ(m.scan_running, kScanFacesAndCodes);
  EXPECT_EQ(m.scan_generation, 2u);
  // Starting the scan uses up the request; left in place, it would start the same scan again at
  // the next call.
  EXPECT_EQ(m.scan_request, kScanNone);

  EditorState off = picture_state();
  off.redact->model.scan_on_open = false;
  EXPECT_EQ(performs(redact_start_detection(off, w)), 0u);
  EditorState clean = picture_state(true);
  // The same switch that stopped the plain variant just above is off here too, so the variant is
  // what makes the difference.
  clean.redact->model.scan_on_open = false;
  EXPECT_EQ(performs(redact_start_detection(clean, w)), 1u) << "the clean variant always scans";
}

TEST(RedactStartDetection, StaleAnswersAreDropped) {
  EditorState s = picture_state();
  (void)redact_start_detection(s, ui::WindowId::unique());
  RedactScanResult found;
  found.suggestions.push_back({"555 0100", 0, 10, 10, 40, 12, engines::vision::kCategoryPhone});
  // The result is the same in each answer and just the two numbers change, so an answer is dropped
  // or taken by its numbers alone. After one start the source generation is 0 and the scan
  // generation is 1, which makes (0, 1) the matching pair.
  const auto answer = [&](std::uint64_t generation, std::uint64_t scan) {
    return msg::RedactDetectionFinished{Shared<RedactScanResult>{std::make_shared<const RedactScanResult>(found)},
                                        generation, scan, false};
  };
  EXPECT_FALSE(redact_scan_arrived(s, answer(0, 0))) << "an older scan";
  EXPECT_FALSE(redact_scan_arrived(s, answer(1, 1))) << "another source";
  EXPECT_TRUE(s.redact->model.suggestions.empty());
  EXPECT_TRUE(redact_scan_arrived(s, answer(0, 1)));
  EXPECT_EQ(s.redact->model.suggestions.size(), 1u);
  // Taking the answer also ends the scan; the two dropped answers before it left the suggestions
  // empty.
  EXPECT_FALSE(s.redact->model.scanning);
}

// Adds nothing to HostTest; it gives the host-driven scan test a suite name beside the
// RedactStartDetection tests.
class RedactStartDetectionHost : public testing::HostTest {};

TEST_F(RedactStartDetectionHost, ASaveAbandonsTheRunningScanWithAFreshFlag) {
  // The redaction seams are plugged in before any message is sent, so that the save below can
  // reach the redaction state.
  redact_plug_seams(seams);
  EditorState state = picture_state();
  // A save needs something to cover, so one region is put in first.
  state.redact->model.regions.push_back(RedactRegion{{1, 1, 10, 10}, {}, {}, {}});
  const ui::WindowId window = ui::WindowId::unique();
  editors.emplace(window, std::move(state));
  // Taken from the map after the emplace, because the local state has been moved from by then.
  RedactState& m = editors.at(window).redact->model;
  ASSERT_EQ(performs(redact_start_detection(editors.at(window), window)), 1u);
  // Keeps hold of the running scan's own flag. The save puts a new flag in m.scan_cancel, so
  // reading the field afterwards would no longer show whether the old scan was told to stop.
  const core::CancelFlag running = m.scan_cancel;
  const std::uint64_t generation = m.scan_generation;
  (void)editor_update(host, window, msg::Save{});
  EXPECT_TRUE(editors.at(window).saving);
  EXPECT_EQ(running->load(), core::CancelState::Requested) << "the running scan stops";
  EXPECT_EQ(m.scan_cancel->load(), core::CancelState::Running) << "the next scan gets a live flag";
  EXPECT_FALSE(m.scanning);
  EXPECT_EQ(m.scan_request, kScanEverything) << "and is asked for again";
  // The step makes a late answer from the abandoned scan stale: it carries the old number, which
  // redact_scan_arrived turns away.
  EXPECT_EQ(m.scan_generation, generation + 1);
}

// ---- the canvas ----

const ui::Rect kBounds{0, 0, 600, 480};

ui::CanvasEvent pointer(Type type, double x, double y, ui::MouseButton button = ui::MouseButton::Left) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  e.button = button;
  return e;
}

// Unwraps an optional action, its optional message, the msg::Redact around it and the wanted
// alternative, giving nullopt at the first layer that does not fit. It returns a copy, so the
// result may be kept after the temporary action from send is gone.
template <class T>
std::optional<T> redact_of(const std::optional<RedactCanvasAction>& action) {
  if (!action || !action->message) return std::nullopt;
  const auto* r = std::get_if<msg::Redact>(&action->message->value);
  const T* m = r ? std::get_if<T>(&r->message) : nullptr;
  if (!m) return std::nullopt;
  return *m;
}

// The canvas state lives across calls to send, so a press, a move and a release form one gesture.
// The scene is made anew from s each time, so a change to s counts from the next event on.
class RedactCanvas : public ::testing::Test {
 protected:
  EditorState s = picture_state();
  RedactCanvasState canvas;
  std::optional<RedactCanvasAction> send(const ui::CanvasEvent& e) {
    return redact_canvas_update(redact_scene(s), canvas, e, kBounds);
  }
  // Turns picture coordinates into canvas pixels with the transform the canvas itself uses. With a
  // scale of 1.5 and an offset of 20, picture x 100 would land at 100 × 1.5 + 20 = 170. Tests can
  // thus name picture points without knowing how the picture is fitted.
  ui::Point on_canvas(double x, double y) {
    const ViewTransform t = redact_scene_transform(redact_scene(s), 600, 480);
    return {x * t.scale + t.offset_x, y * t.scale + t.offset_y};
  }
};

TEST_F(RedactCanvas, ABrushPressDrawsOnlyFromThreePixels) {
  s.redact->model.brush = true;
  const ui::Point p = on_canvas(100, 100);
  auto pressed = send(pointer(Type::Pressed, p.x, p.y));
  ASSERT_TRUE(pressed && pressed->message);
  // The press alone just asks for focus; whether it is a click or a stroke is settled by the later
  // movement.
  EXPECT_TRUE(std::holds_alternative<msg::FocusCanvas>(pressed->message->value));
  auto small = send(pointer(Type::Moved, p.x + 2.9, p.y));
  EXPECT_TRUE(!small || !small->message) << "2.9 px sends nothing";
  // The distance counts from the press and not from the last move: this step is 0.1 px, but the
  // total reaches 3.
  auto drawn = send(pointer(Type::Moved, p.x + 3, p.y));
  ASSERT_TRUE(redact_of<DrawFromTo>(drawn));
  // The stroke begins at the pressed point, given in picture coordinates, so the pixels spent
  // reaching the threshold are not lost.
  EXPECT_NEAR(redact_of<DrawFromTo>(drawn)->from.x, 100, 1e-9);
  // A click that does not move becomes ClickAt.
  (void)send(pointer(Type::Released, p.x + 3, p.y));
  (void)send(pointer(Type::Pressed, p.x, p.y));
  EXPECT_TRUE(redact_of<ClickAt>(send(pointer(Type::Released, p.x + 2.9, p.y))));
}

TEST_F(RedactCanvas, APressOnAPendingSuggestionAddsIt) {
  s.redact->model.suggestions.push_back({"Card", 5, CropRect{50, 50, 80, 20}, RedactSuggestionKind::Card});
  // The point (60, 55) lies inside the suggestion, which spans 50 to 130 across and 50 to 70 down.
  const ui::Point p = on_canvas(60, 55);
  const auto add = redact_of<AddSuggestion>(send(pointer(Type::Pressed, p.x, p.y)));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->id, 5u);
  // Adding takes effect on the press and leaves no gesture behind, so no drag follows from it.
  EXPECT_FALSE(canvas.gesture);
  // No update has run, so the suggestion is still pending in s and the cursor still offers it.
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, p), ui::CursorShape::Pointer);
}

TEST_F(RedactCanvas, AHandleIsHitUpTo12PixelsOutsideItsRectangle) {
  // A box against the picture's left edge: its left handle sticks out.
  s.redact->model.regions.push_back(RedactRegion{{0, 100, 100, 50}, {}, {}, {}});
  // The box is selected first, since the test is about the handles of the selected region.
  s.redact->model.selected = 0;
  // The left handle sits halfway down the box: 100 + 50 / 2 = 125.
  const ui::Point left = on_canvas(0, 125);
  // The 12 is subtracted after the conversion, so the reach is measured in canvas pixels and not
  // in picture pixels.
  const auto press = redact_of<Press>(send(pointer(Type::Pressed, left.x - 12, left.y)));
  ASSERT_TRUE(press);
  EXPECT_EQ(press->handle, HandleKind::Left);
  (void)send(pointer(Type::Released, left.x - 12, left.y));
  const auto far = send(pointer(Type::Pressed, left.x - 13, left.y));
  ASSERT_TRUE(far && far->message);
  EXPECT_TRUE(std::holds_alternative<msg::FocusCanvas>(far->message->value)) << "13 px out is nothing";
  EXPECT_EQ(redact_handle_hit(s.redact->model, 1, ViewTransform{}, 0, 0).second, HandleKind::None);
}

TEST_F(RedactCanvas, TheWheelZoomsOnlyWithoutAGesture) {
  const ui::Point p = on_canvas(200, 150);
  ui::CanvasEvent wheel = pointer(Type::Wheel, p.x, p.y, ui::MouseButton::None);
  wheel.wheel_lines = {0, 1};
  (void)send(pointer(Type::Pressed, p.x, p.y));
  // The press above opened a gesture, and a zoom in the middle of it would shift the picture under
  // the drag.
  EXPECT_FALSE(send(wheel)) << "during a drag";
  (void)send(pointer(Type::Released, p.x, p.y));
  auto zoomed = send(wheel);
  ASSERT_TRUE(zoomed && zoomed->message);
  const auto& view = std::get<msg::ViewChanged>(zoomed->message->value).view;
  const ViewTransform fit = redact_scene_transform(redact_scene(s), 600, 480);
  // One wheel line multiplies the scale by e^0.12, about 1.127, so equal steps up and down cancel
  // out.
  EXPECT_NEAR(view.scale, fit.scale * std::exp(0.12), 1e-9);
  // This is on_canvas run backwards: taking off the offset and dividing by the scale must give
  // picture x 200 again.
  EXPECT_NEAR((p.x - view.offset_x) / view.scale, 200, 1e-6) << "the point under the pointer stays";
}

TEST_F(RedactCanvas, TwoFingersPinchAboutTheirCentreAndAThirdDoesNothing) {
  // Each event carries one finger, so the canvas has to remember where the other one is.
  const auto touch = [](int id, double x, double y, ui::TouchPoint::State state) {
    ui::CanvasEvent e;
    e.type = Type::Touch;
    e.touches = {ui::TouchPoint{id, {x, y}, state}};
    return e;
  };
  (void)send(touch(1, 200, 200, ui::TouchPoint::State::Pressed));
  (void)send(touch(2, 300, 200, ui::TouchPoint::State::Pressed));
  auto pinch = send(touch(2, 400, 200, ui::TouchPoint::State::Moved));
  ASSERT_TRUE(pinch && pinch->message);
  const ViewTransform fit = redact_scene_transform(redact_scene(s), 600, 480);
  const auto& view = std::get<msg::ViewChanged>(pinch->message->value).view;
  // The fingers start 100 px apart, at 200 and 300, and end 200 px apart, at 200 and 400, which
  // doubles the scale.
  EXPECT_NEAR(view.scale, fit.scale * 2, 1e-9);
  // The centre (300, 200) keeps its picture point.
  EXPECT_NEAR((300 - view.offset_x) / view.scale, (300 - fit.offset_x) / fit.scale, 1e-6);
  (void)send(touch(3, 100, 100, ui::TouchPoint::State::Pressed));
  // The second finger moves again, but with three down the pinch no longer answers.
  EXPECT_FALSE(send(touch(2, 500, 200, ui::TouchPoint::State::Moved)));
}

TEST_F(RedactCanvas, ANewSourceOrASaveResetsTheGestureAndFocusLossForgetsSpace) {
  const ui::Point p = on_canvas(100, 100);
  (void)send(pointer(Type::Pressed, p.x, p.y));
  ASSERT_TRUE(canvas.gesture);
  // Stands for another picture being loaded in the middle of the drag. The move that follows is 20
  // px, well past the drawing threshold, so its silence comes from the reset.
  ++s.source_generation;
  EXPECT_FALSE(send(pointer(Type::Moved, p.x + 20, p.y)));
  EXPECT_FALSE(canvas.gesture);
  (void)send(pointer(Type::Pressed, p.x, p.y));
  s.saving = true;
  // With a save running, even the release that would have ended the press as a click sends
  // nothing.
  EXPECT_FALSE(send(pointer(Type::Released, p.x, p.y)));
  EXPECT_FALSE(canvas.gesture);
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, p), ui::CursorShape::Default);
  // Saving is switched off again, as it would otherwise hold the cursor at Default in the checks
  // below.
  s.saving = false;

  ui::CanvasEvent space;
  space.type = Type::KeyPressed;
  space.key.named = ui::Key::Named::Space;
  (void)send(space);
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, p), ui::CursorShape::Grabbing);
  ui::CanvasEvent lost;
  lost.type = Type::FocusLost;
  // The key-up for Space may go to another window once focus is lost, so the canvas lets go of the
  // key itself; otherwise it would stay in panning mode.
  EXPECT_TRUE(redact_of<Release>(send(lost)));
  EXPECT_FALSE(canvas.space_held);
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, p), ui::CursorShape::Crosshair);
  // x 700 lies outside the 600 px wide bounds, where the canvas leaves the cursor alone.
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, ui::Point{700, 10}), ui::CursorShape::Default);
}

TEST_F(RedactCanvas, AMiddlePressPansAndAResizeIsReportedOnce) {
  const ui::Point p = on_canvas(100, 100);
  (void)send(pointer(Type::Pressed, p.x, p.y, ui::MouseButton::Middle));
  EXPECT_EQ(redact_canvas_cursor(redact_scene(s), canvas, kBounds, p), ui::CursorShape::Grabbing);
  // The move names no button, so the panning has to come from the gesture the middle press
  // started.
  auto moved = send(pointer(Type::Moved, p.x + 10, p.y + 5, ui::MouseButton::None));
  ASSERT_TRUE(moved && moved->message);
  const ViewTransform fit = redact_scene_transform(redact_scene(s), 600, 480);
  // Panning adds the pointer's 10 px straight to the offset, with no division by the scale.
  EXPECT_NEAR(std::get<msg::ViewChanged>(moved->message->value).view.offset_x, fit.offset_x + 10, 1e-9);
  EXPECT_TRUE(redact_of<Release>(send(pointer(Type::Released, p.x, p.y, ui::MouseButton::Middle))));

  ui::CanvasEvent redraw;
  redraw.type = Type::RedrawRequested;
  EXPECT_FALSE(send(redraw)) << "same size";
  // The new bounds differ from the 600 × 480 in viewport_size, which is what sets off the report.
  auto resized = redact_canvas_update(redact_scene(s), canvas, redraw, ui::Rect{0, 0, 700, 500});
  ASSERT_TRUE(resized && resized->message);
  // A resize is no input of the user's, so the event is left for others to handle as well.
  EXPECT_FALSE(resized->captured);
  EXPECT_EQ(std::get<msg::ViewportResized>(resized->message->value).viewport, (std::pair<float, float>{700, 500}));
}

// ---- the preview layer ----

TEST(RedactPreviewLayer, ThePlainVariantKeepsAnOlderRenderAndTheCleanOneWaits) {
  EditorState s = picture_state();
  // The ids tell the pictures apart: 1 is the source and 2 the render. No pixels are needed.
  s.redact->source_image = jobs::ImageHandle{1, 400, 300, nullptr};
  RedactState& m = s.redact->model;
  m.regions.push_back(RedactRegion{{10, 10, 50, 50}, {}, RedactStyle::Blur, {}});
  EXPECT_EQ(redact_preview_picture(redact_scene(s))->id, 1u) << "before the first render";
  m.rendered_preview = jobs::ImageHandle{2, 400, 300, nullptr};
  m.previewed_revision = 3;
  // The revision is now one ahead of the rendered one, as after an edit whose render has not come
  // back yet.
  m.revision = 4;
  EXPECT_EQ(redact_preview_picture(redact_scene(s))->id, 2u) << "an older render stays";

  EditorState c = picture_state(true);
  c.redact->source_image = jobs::ImageHandle{1, 400, 300, nullptr};
  // The clean state gets the same regions, render and revisions, so the variant alone explains the
  // different choice.
  c.redact->model.regions = m.regions;
  c.redact->model.rendered_preview = m.rendered_preview;
  c.redact->model.previewed_revision = 3;
  c.redact->model.revision = 4;
  EXPECT_EQ(redact_preview_picture(redact_scene(c))->id, 1u) << "the source until this revision is rendered";
  c.redact->model.previewed_revision = 4;
  EXPECT_EQ(redact_preview_picture(redact_scene(c))->id, 2u);
  // Only Solid regions: the source.
  m.regions[0].style = RedactStyle::Solid;
  EXPECT_EQ(redact_preview_picture(redact_scene(s))->id, 1u);
}

// ---- the view by widget id ----

// A text as read, the lines of a wrapped note joined by spaces.
std::string text_of(const EditorElement& e) {
  // Searches depth first and returns the first text that is not empty, so a button can be read by
  // its own id although its label sits in a child.
  if (e.props.kind == ui::Kind::Text || e.props.kind == ui::Kind::Checkbox) {
    std::string text = e.props.text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }
  for (const EditorElement& child : e.children) {
    if (std::string t = text_of(child); !t.empty()) return t;
  }
  return {};
}

bool contains_text(const EditorElement& e, std::string_view wanted) {
  if (e.props.text == wanted) return true;
  return std::any_of(e.children.begin(), e.children.end(), [&](const auto& c) { return contains_text(c, wanted); });
}

const look::Theme kLight = look::app_palette(1, 0);

class RedactView : public ::testing::Test {
 protected:
  EditorState s = picture_state();
  // Builds the whole tree anew on each call, so a change to s shows at the next lookup.
  EditorElement view(float width = 1040) { return redact_view(s, kLight, width); }
  std::string text(std::string_view id, float width = 1040) {
    // The tree is kept in a local because find returns a pointer into it. The text "<missing>"
    // keeps an absent widget apart from one with no text.
    const EditorElement root = view(width);
    const EditorElement* e = root.find(id);
    return e ? text_of(*e) : std::string("<missing>");
  }
  // A control counts as enabled when it has a press handler; a missing widget gives false just
  // like a disabled one.
  bool acts(std::string_view id) {
    const EditorElement root = view();
    const EditorElement* e = root.find(id);
    return e && e->on_press.has_value();
  }
};

TEST_F(RedactView, TheNarrowFormsStartBelow900Pixels) {
  // Exactly 900 is still wide; 899.9 is the first value tested on the narrow side.
  EXPECT_EQ(text("redact-hint", 900), "Drag to cover what you want to hide. Delete removes the selected box.");
  EXPECT_EQ(text("redact-hint", 899.9f), "Drag to cover \u00B7 Scroll to zoom");
  // The plain variant moves the tool pair under the header when narrow.
  const EditorElement wide = view(900), narrow = view(899.9f);
  EXPECT_GT(redact_title_width(s, 2000), redact_title_width(s, 1040));
  EXPECT_NE(wide.find("rectangle"), nullptr);
  EXPECT_NE(narrow.find("rectangle"), nullptr);
  // With the canvas focused, the keys it listens to are live, so the hint switches from the mouse
  // to the shortcuts.
  s.focused_id = "redact-canvas";
  EXPECT_EQ(text("redact-hint", 899.9f), "R box \u00B7 B brush \u00B7 Delete \u00B7 Ctrl+Z undo");
}

TEST_F(RedactView, TheTitleShortensTheNameAndANegativeWidthLeavesTheWord) {
  s.source_name = "a rather long holiday photo name from the beach.png";
  // At 100 px the header's other parts leave no room, and the width stops at 0 instead of going
  // negative.
  EXPECT_EQ(redact_title_width(s, 100), 0.0);
  EXPECT_EQ(redact_title(s, 100), "Redact \u00B7 ");
  const std::string title = redact_title(s, 800);
  // The cut falls inside the name, so the file's extension stays readable.
  EXPECT_TRUE(title.ends_with(".png")) << title;
  EXPECT_NE(title.find("\u2026"), std::string::npos) << title;
  const double room = redact_title_width(s, 800);
  // The room is for the name alone, so the prefix is cut off before measuring. The cut counts
  // bytes: the middle dot takes two in UTF-8, which makes the prefix 10 bytes long.
  EXPECT_LE(core::embedded_text_width(title.substr(std::string("Redact \u00B7 ").size()), 22, assets::FontFace::InterBold),
            room);
}

TEST_F(RedactView, ZoomBatchAndSaveLabels) {
  EXPECT_EQ(text("fit"), "Fit");
  // 1.5625 is 156.25 per cent, shown without decimals.
  s.view_transform = ViewTransform{1.5625, 0, 0};
  EXPECT_EQ(text("fit"), "156 %");
  EXPECT_EQ(view().find("skip"), nullptr);
  // More than one input makes the window a batch. The index is still 0 and the label counts from
  // 1, hence "1 of 3".
  s.inputs = {std::filesystem::path("/a.png"), std::filesystem::path("/b.png"), std::filesystem::path("/c.png")};
  EXPECT_EQ(text("batch-label"), "1 of 3");
  EXPECT_TRUE(acts("skip"));
  EXPECT_EQ(text("save"), "Save redacted copy");
  EXPECT_FALSE(acts("save")) << "no region yet";
  EXPECT_EQ(text("save-hint"), "Draw a box over what you want to hide.");
  s.redact->model.regions.push_back(RedactRegion{{1, 1, 10, 10}, {}, {}, {}});
  EXPECT_TRUE(acts("save"));
  // Saving swaps the button's label and takes the handlers off skip and zoom, so the picture
  // cannot be changed under the running save.
  s.saving = true;
  EXPECT_EQ(text("save"), "Saving redacted copy\u2026");
  EXPECT_FALSE(acts("skip"));
  EXPECT_FALSE(acts("zoom-in"));
}

// A picture that failed to load leaves nothing to save in either variant,
// even where a box is kept from before.
TEST_F(RedactView, AFailedLoadLeavesSaveAndResetOff) {
  for (const bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "clean for sharing" : "redact");
    s = picture_state(clean);
    s.redact->model.regions.push_back(RedactRegion{{1, 1, 10, 10}, {}, {}, {}});
    // Shows first that the box is enough to save, so the refusal below must come from the lost
    // picture.
    ASSERT_TRUE(acts("save"));
    s.preview.reset();
    s.status_text = "This image format can't be previewed yet.";
    EXPECT_FALSE(acts("save"));
    EXPECT_FALSE(acts("reset"));
  }
}

TEST_F(RedactView, CleanAllAndItsProgress) {
  s = picture_state(true);
  s.inputs = {std::filesystem::path("/a.png"), std::filesystem::path("/b.png"), std::filesystem::path("/c.png")};
  EXPECT_EQ(text("clean-all"), "Clean all 3");
  EXPECT_EQ(text("save"), "Save clean copy");
  s.save_all_remaining = true;
  // Index 1 is the second input, so the line reads 2 of 3.
  s.current_index = 1;
  EXPECT_EQ(text("cleaning-line"), "Cleaning 2 of 3\u2026");
  s.save_all_remaining = false;
  // At the last input nothing remains to be cleaned in one go, so the button is gone and not just
  // disabled.
  s.current_index = 2;
  EXPECT_EQ(view().find("clean-all"), nullptr);
}

TEST_F(RedactView, TheHexFieldHintAndSaveReadiness) {
  RedactState& m = s.redact->model;
  m.regions.push_back(RedactRegion{{1, 1, 10, 10}, {}, {}, {}});
  // The hint and the save check are separate: a doubled # brings up no hint, yet saving stays off.
  m.hex_text = "##204060";
  EXPECT_EQ(view().find("hex-hint"), nullptr);
  EXPECT_FALSE(acts("save"));
  for (const char* bad : {"#20406", ""}) {
    // The first of these is one digit short of six, which does bring up the hint.
    m.hex_text = bad;
    EXPECT_EQ(text("hex-hint"), "Enter six hexadecimal digits, e.g. #204060.") << bad;
  }
  m.hex_text = "#204060";
  EXPECT_TRUE(acts("save"));
}

TEST_F(RedactView, RegionCountAndClearAll) {
  EXPECT_EQ(text("region-count"), "0 regions");
  EXPECT_FALSE(acts("clear"));
  s.redact->model.regions.push_back(RedactRegion{{1, 1, 10, 10}, {}, {}, {}});
  EXPECT_EQ(text("region-count"), "1 region");
  EXPECT_TRUE(acts("clear"));
}

TEST_F(RedactView, SuggestionRowsAndNotes) {
  RedactState& m = s.redact->model;
  // The scan states are set by hand as if both parts had finished, since the view reads nothing
  // else about the scan.
  m.auto_scan_done = true;
  m.faces_scanned = m.text_scanned = true;
  m.suggestions.push_back({"Face", 0, CropRect{1, 1, 20, 20}, RedactSuggestionKind::Face});
  for (std::uint64_t i = 1; i <= 3; ++i) {
    // The boxes start at x 30, 60 and 90 and are 20 wide, so they do not overlap and count as
    // three separate finds under one row.
    m.suggestions.push_back({"555", i, CropRect{30.0 * static_cast<double>(i), 40, 20, 10}, RedactSuggestionKind::Phone});
  }
  EXPECT_EQ(text("suggest-count-Face"), "1 face");
  EXPECT_EQ(text("suggest-count-Phone"), "3 phones");
  EXPECT_TRUE(acts("suggest-Face"));
  EXPECT_EQ(text("suggest-all"), "Add all");

  m.suggestions.clear();
  EXPECT_EQ(text("scan-nothing"), "No faces or private text found.");
  // The sentence claims no more than was looked for: with the text part not done, it names faces
  // and codes and offers the other scan.
  m.text_scanned = false;
  EXPECT_EQ(text("scan-nothing"), "No faces or codes found. Scan text to check for private text.");
  m.faces_scanned = false;
  m.text_scanned = true;
  EXPECT_EQ(text("scan-nothing"), "No private text found. Scan faces to check for faces and codes.");
  // An unavailable detector says why and hides the nothing-found lines.
  m.faces_scanned = true;
  m.faces_outcome = {engines::vision::DetectionKind::unavailable, std::string(engines::vision::kNoFaceDetector)};
  EXPECT_EQ(view().find("scan-nothing"), nullptr);
  EXPECT_EQ(text("faces-note"), engines::vision::kNoFaceDetector);
  m.faces_outcome = {engines::vision::DetectionKind::unavailable, ""};
  EXPECT_EQ(text("faces-note"), "Face and QR code detection needs macOS.");
  // Without a finished first scan the panel goes back to offering one, whatever the other fields
  // hold.
  m.auto_scan_done = false;
  EXPECT_EQ(text("scan-prompt"), "Scan to find faces and private text.");
  EXPECT_EQ(text("scan-on-open"), "Scan when Redact opens");
  EXPECT_TRUE(view().find("scan-on-open")->props.checked) << "absent counts as on";
  m.scanning = true;
  // The progress line takes its wording from the scan that is running, not from the queued
  // request.
  m.scan_running = kScanFacesAndCodes;
  EXPECT_EQ(text("scan-progress"), "Scanning faces\u2026");
}

TEST_F(RedactView, CleanCategoriesAndTheFacesSection) {
  s = picture_state(true);
  RedactState& m = s.redact->model;
  m.auto_scan_done = true;
  RedactScanResult answer;
  answer.suggestions.push_back({"1 Main St", 0, 1, 1, 40, 10, engines::vision::kCategoryAddress});
  answer.suggestions.push_back({"2 Main St", 1, 1, 20, 40, 10, engines::vision::kCategoryAddress});
  // The answer is applied directly, without redact_start_detection, so the running scan it would
  // have recorded is set here.
  m.scan_running = kScanEverything;
  redact_apply_scan(m, answer, false);
  EXPECT_EQ(text("clean-Addresses"), "Addresses (2)");
  EXPECT_EQ(view().find("faces-section"), nullptr) << "no face found";
  answer.suggestions.push_back({"Face", 2, 50, 50, 30, 30, engines::vision::kCategoryFace});
  // The second answer holds all three finds, the two addresses included, and the face among them
  // brings up the section.
  redact_apply_scan(m, answer, false);
  EXPECT_NE(view().find("faces-section"), nullptr);
  EXPECT_EQ(text("faces-warning"), "Blurred faces can sometimes be recovered. Use Solid for full privacy.");
  // The warning names the chosen style, and it disappears for Solid, which needs none.
  m.clean->face_style = RedactStyle::Pixelate;
  EXPECT_EQ(text("faces-warning"), "Pixelated faces can sometimes be recovered. Use Solid for full privacy.");
  m.clean->face_style = RedactStyle::Solid;
  EXPECT_EQ(view().find("faces-warning"), nullptr);
  m.scanning = true;
  // The rectangle tool loses its handler while scanning is set.
  EXPECT_FALSE(acts("rectangle")) << "a running scan stops the clean variant's controls";
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
