// The recipe editor's canvas offscreen: synthetic pointer, wheel, key and
// resize events turned into messages (the frame dragged within the photo,
// pan, zoom, the size report), and pixel probes of the veil outside the
// frame, the dashed safe zone and the round guide.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "desktop/editor/recipe/recipe_canvas.h"
#include "tests/desktop/editor/recipe/recipe_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;
using testing::recipe_window;

// Feeds hand-built events to recipe_canvas_update and checks the message in the reply, and paints
// recipe_canvas_draw into an image to probe its pixels. The fixture's overlay goes into every
// update, so a press, the moves after it and the release form one gesture and must be sent in that
// order. No reply is applied to the editor state: a test that needs a new state writes it itself,
// and successive moves start from the same view and focal point. Expected positions come from
// frame(), which derives them from the recipe's geometry and the view transform rather than from
// fixed numbers.
class RecipeCanvas : public ui::testing::QtTest {
 protected:
  // The wheel test expects this size back as its viewport. The resize and drawing helpers read the
  // member at call time, so a test can assign a new rectangle between two events.
  ui::Rect bounds{0, 0, 600, 480};
  recipe::OverlayState overlay;

  // The defaults serve events without a pointer, such as Resized. Moves leave the button at None
  // too, so a drag is recognised from the press before it and not from the move itself.
  ui::CanvasReply<Message> event(const EditorState& state, Type type, ui::Point at = {},
                                 ui::MouseButton button = ui::MouseButton::None) {
    ui::CanvasEvent e;
    e.type = type;
    e.position = at;
    e.button = button;
    return recipe::recipe_canvas_update(state, overlay, e, bounds);
  }
  ui::CanvasReply<Message> space(const EditorState& state, Type type) {
    ui::CanvasEvent e;
    e.type = type;
    e.key = ui::Key{ui::Key::Named::Space, {}};
    return recipe::recipe_canvas_update(state, overlay, e, bounds);
  }

  // The frame on the canvas.
  recipe::CanvasRect frame(const EditorState& state) {
    const auto geometry = recipe::recipe_step_output_size(*state.recipe, state.current_index);
    EXPECT_TRUE(geometry);
    const ViewTransform view = recipe::recipe_view_transform(state, bounds);
    // In fill the frame is the crop, given in photo pixels; in the other modes it is the whole
    // output canvas from its origin. A 2000 x 1500 photo under a square recipe has a 1500 x 1500
    // crop that starts at x = 250.
    if (state.recipe->fit == "fill") {
      return recipe::recipe_canvas_map_rect(geometry->crop_x, geometry->crop_y, geometry->crop_width,
                                            geometry->crop_height, view);
    }
    return recipe::recipe_canvas_map_rect(0, 0, geometry->canvas_width, geometry->canvas_height, view);
  }

  QImage paint(const EditorState& state) {
    QImage image(static_cast<int>(bounds.width), static_cast<int>(bounds.height), QImage::Format_ARGB32);
    // Opaque black makes the probes simple: a pixel the draw leaves alone reads exactly qRgb(0, 0,
    // 0), and a translucent colour over it reads as that colour times its opacity.
    image.fill(qRgb(0, 0, 0));
    QPainter painter(&image);
    recipe::recipe_canvas_draw(painter, state, bounds, false);
    return image;
  }
};

// Unwraps two layers, the editor message and the recipe message inside it. No message, another
// editor message and another recipe message all give nullopt, so a test can assert on the result
// before reading it.
std::optional<recipe::m::SetFocalPoint> focal_of(const ui::CanvasReply<Message>& reply) {
  if (!reply.message) return std::nullopt;
  const auto* carrier = std::get_if<msg::Recipe>(&reply.message->value);
  const auto* focal = carrier ? std::get_if<recipe::m::SetFocalPoint>(&carrier->message) : nullptr;
  return focal ? std::optional(*focal) : std::nullopt;
}
std::optional<msg::ViewChanged> view_of(const ui::CanvasReply<Message>& reply) {
  const auto* view = reply.message ? std::get_if<msg::ViewChanged>(&reply.message->value) : nullptr;
  return view ? std::optional(*view) : std::nullopt;
}

TEST_F(RecipeCanvas, DraggingTheFrameStopsAtThePhotosEdge) {
  const EditorState state = recipe_window("square-photo", {{2000, 1500}});
  const recipe::CanvasRect f = frame(state);
  const ui::Point start{f.x + f.width / 2, f.y + f.height / 2};
  const auto pressed = event(state, Type::Pressed, start, ui::MouseButton::Left);
  ASSERT_TRUE(pressed.message);
  EXPECT_TRUE(std::holds_alternative<msg::FocusCanvas>(pressed.message->value));
  // 1000 canvas pixels is far more than the slack, so the crop stops at x = 2000 - 1500 = 500 and
  // its centre gives (500 + 750) / 2000 = 0.625. The crop is as tall as the photo, so the 400
  // pixels downwards change nothing and y stays 0.5.
  const auto right = focal_of(event(state, Type::Moved, {start.x + 1000, start.y + 400}));
  ASSERT_TRUE(right);
  EXPECT_DOUBLE_EQ(right->x, (500 + 750) / 2000.0);
  EXPECT_DOUBLE_EQ(right->y, 0.5);
  // Still the same drag, measured from the press: the crop stops at x = 0, and its centre at 750
  // gives 0.375.
  const auto left = focal_of(event(state, Type::Moved, {start.x - 1000, start.y}));
  ASSERT_TRUE(left);
  EXPECT_DOUBLE_EQ(left->x, 750 / 2000.0);
  // The release ends the drag; without it the next move would still report a focal point.
  event(state, Type::Released, start, ui::MouseButton::Left);
  EXPECT_FALSE(event(state, Type::Moved, {start.x + 5, start.y}).message);
}

TEST_F(RecipeCanvas, ACropAsWideAsThePhotoKeepsItsLeftEdge) {
  const EditorState state = recipe_window("square-photo", {{1000, 2000}});
  const recipe::CanvasRect f = frame(state);
  const ui::Point start{f.x + 10, f.y + 10};
  event(state, Type::Pressed, start, ui::MouseButton::Left);
  // The crop is 1000 x 1000 in a photo 1000 wide, so there is no horizontal slack and x keeps 0.5,
  // while y has 1000 pixels to move in.
  const auto moved = focal_of(event(state, Type::Moved, {start.x + 80, start.y + 50}));
  ASSERT_TRUE(moved);
  EXPECT_DOUBLE_EQ(moved->x, 0.5);
  EXPECT_GT(moved->y, 0.5);
}

TEST_F(RecipeCanvas, TheWheelZoomsAboutThePointer) {
  const EditorState state = recipe_window("square-photo", {{2000, 1500}});
  const double fit = recipe::recipe_view_transform(state, bounds).scale;
  struct Case {
    double lines, pixels, factor;
  };
  // The factor is exponential: one line gives exp(0.08), about 1.083, and 100 pixels give
  // exp(0.2), about 1.221, which is 0.002 per pixel.
  for (const Case c : {Case{1, 0, std::exp(0.08)}, Case{0, 100, std::exp(0.2)}}) {
    ui::CanvasEvent e;
    e.type = Type::Wheel;
    e.position = {300, 240};
    e.wheel_lines = {0, c.lines};
    e.wheel_pixels = {0, c.pixels};
    const auto view = view_of(recipe::recipe_canvas_update(state, overlay, e, bounds));
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->view.scale, fit * c.factor, 1e-9);
    EXPECT_EQ(view->viewport, (std::pair<float, float>{600, 480}));
  }
}

TEST_F(RecipeCanvas, SpaceWithTheLeftButtonAndTheMiddleButtonPan) {
  const EditorState state = recipe_window("square-photo", {{2000, 1500}});
  const ViewTransform before = recipe::recipe_view_transform(state, bounds);
  const recipe::CanvasRect f = frame(state);
  const ui::Point inside{f.x + f.width / 2, f.y + f.height / 2};
  // Space must be down before the press: the same left press inside the frame would otherwise
  // start dragging the frame and report a focal point instead of a view.
  space(state, Type::KeyPressed);
  event(state, Type::Pressed, inside, ui::MouseButton::Left);
  const auto panned = view_of(event(state, Type::Moved, {inside.x + 30, inside.y - 20}));
  ASSERT_TRUE(panned);
  EXPECT_DOUBLE_EQ(panned->view.offset_x, before.offset_x + 30);
  EXPECT_DOUBLE_EQ(panned->view.offset_y, before.offset_y - 20);
  event(state, Type::Released, inside, ui::MouseButton::Left);
  space(state, Type::KeyReleased);
  // The middle button pans without a key, and from a point near the corner of the canvas. The
  // earlier pan was never applied to the state, so the offset is again counted from the first
  // view: 15 - 5 = 10.
  event(state, Type::Pressed, {5, 5}, ui::MouseButton::Middle);
  const auto middle = view_of(event(state, Type::Moved, {15, 5}));
  ASSERT_TRUE(middle);
  EXPECT_DOUBLE_EQ(middle->view.offset_x, before.offset_x + 10);
}

TEST_F(RecipeCanvas, AResizeIsReportedOncePerSize) {
  EditorState state = recipe_window("square-photo", {{2000, 1500}});
  bounds = {0, 0, 800, 500};
  const auto first = event(state, Type::Resized);
  ASSERT_TRUE(first.message);
  EXPECT_EQ(std::get<msg::ViewportResized>(first.message->value).viewport, (std::pair<float, float>{800, 500}));
  // The state still holds its old viewport here, yet the redraw reports nothing, so the size just
  // sent is not repeated while the answer is pending.
  EXPECT_FALSE(event(state, Type::RedrawRequested).message);
  state.viewport_size = {800, 500};
  EXPECT_FALSE(event(state, Type::Resized).message);
  bounds = {0, 0, 900, 500};
  EXPECT_TRUE(event(state, Type::Resized).message);
}

TEST_F(RecipeCanvas, PadModeOnlyFocusesAndDrawsNoVeil) {
  EditorState state = recipe_window("story", {{2000, 1500}});
  state.recipe->fit = "pad";
  // The test writes fit directly instead of sending a message, so the sizes that depend on it are
  // brought up to date by hand before the frame is measured.
  recipe::recipe_sync_sizes(state);
  const recipe::CanvasRect f = frame(state);
  const auto pressed = event(state, Type::Pressed, {f.x + f.width / 2, f.y + f.height / 2}, ui::MouseButton::Left);
  ASSERT_TRUE(pressed.message);
  EXPECT_TRUE(std::holds_alternative<msg::FocusCanvas>(pressed.message->value));
  // The press above took the focus but began no drag, since pad has no crop to move.
  EXPECT_FALSE(event(state, Type::Moved, {f.x + 40, f.y + 40}).message);
  const QImage image = paint(state);
  // Outside the frame nothing is veiled; the border and the guide are drawn.
  EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(static_cast<int>(f.x + f.width / 2), static_cast<int>(f.y + f.height / 2)), qRgb(0, 0, 0));
  bool guide = false;
  for (int x = 0; x < image.width() && !guide; ++x) {
    // Searches the whole image for one clearly blue pixel. The limit on red keeps a grey or white
    // veil from passing as the guide.
    for (int y = 0; y < image.height() && !guide; ++y) guide = qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 80;
  }
  EXPECT_TRUE(guide);
}

TEST_F(RecipeCanvas, FillVeilsThePhotoOutsideTheFrame) {
  const EditorState state = recipe_window("square-photo", {{2000, 1500}});
  const recipe::CanvasRect f = frame(state);
  const QImage image = paint(state);
  // 250 photo pixels lie to the left of the crop, so a point 20 canvas pixels left of the frame is
  // still on the photo at any scale above 0.08.
  const QRgb veiled = image.pixel(static_cast<int>(f.x - 20), static_cast<int>(f.y + f.height / 2));
  // A veil of value 247 at about half opacity over black reads 123, with 3 levels allowed for
  // rounding.
  EXPECT_NEAR(qRed(veiled), 247 / 2, 3);
  EXPECT_EQ(image.pixel(static_cast<int>(f.x + f.width / 2), static_cast<int>(f.y + f.height / 2)), qRgb(0, 0, 0));
  // Outside the photo nothing is drawn.
  EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
}

TEST_F(RecipeCanvas, TheSafeZoneIsDashedAndTheCircleVeilsTheCorners) {
  EditorState story = recipe_window("story", {{1500, 2000}});
  const recipe::CanvasRect f = frame(story);
  const auto& safe = std::get<core::SafeGuide>(story.recipe->recipe->guide);
  // The guide is given in output pixels of the 1080 x 1920 story, so it is scaled by the frame's
  // size on the canvas and then shifted to the frame's origin.
  const double gx = f.x + safe.x * f.width / 1080, gy = f.y + safe.y * f.height / 1920;
  const double gw = safe.width * f.width / 1080;
  const QImage image = paint(story);
  // Along the guide's top edge: runs of ink and gaps (5 on, 4 off).
  int changes = 0;
  bool last = false;
  const int row = static_cast<int>(std::floor(gy));
  // Starting and ending 12 pixels inside the edge keeps the guide's vertical sides out of the
  // count.
  for (int x = static_cast<int>(gx + 12); x < static_cast<int>(gx + gw - 12); ++x) {
    bool ink = false;
    // Three rows are read because the line's position is fractional and its ink may fall on a
    // neighbouring row.
    for (int y = row - 1; y <= row + 1; ++y) ink = ink || qBlue(image.pixel(x, y)) > 60;
    if (ink != last) ++changes;
    last = ink;
  }
  // A solid line would give a single change, from no ink to ink; dashes give two for each 9 pixel
  // period.
  EXPECT_GT(changes, 10);
  story.recipe->show_guide = false;
  const QImage plain = paint(story);
  bool any_guide = false;
  for (int x = static_cast<int>(gx + 12); x < static_cast<int>(gx + gw - 12); ++x) {
    any_guide = any_guide || qBlue(plain.pixel(x, row)) > 60;
  }
  EXPECT_FALSE(any_guide);

  const EditorState profile = recipe_window("profile-photo", {{2000, 2000}});
  const recipe::CanvasRect c = frame(profile);
  const QImage round = paint(profile);
  const QRgb corner = round.pixel(static_cast<int>(c.x + 4), static_cast<int>(c.y + 4));
  // The corner of the square frame lies outside the circle and takes a lighter veil than the photo
  // outside the frame: 247 * 0.3 = 74.1, so about 74.
  EXPECT_NEAR(qRed(corner), std::lround(247 * 0.3), 3);
  EXPECT_EQ(round.pixel(static_cast<int>(c.x + c.width / 2), static_cast<int>(c.y + c.height / 2)), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
