// The colour palette editor's canvas input without a window: drags that end
// when the input changes, wheel zoom about the pointer, size reports, and
// the focus that a press asks for.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/desktop/editor/colors/colors_fixture.h"
#include "desktop/editor/colors/colors_canvas.h"

namespace quorvanta::desktop::editor {
namespace {

using Type = ui::CanvasEvent::Type;

// The picture is 40 × 20 on a 600 × 480 canvas with no zoom of its own set, so the tests measure
// from the fitted view. The generation names the input being shown: a drag begun under one
// generation must not go on under another.
ColorsCanvasView view_of(std::uint64_t generation = 0) {
  ColorsCanvasView view;
  view.source_generation = generation;
  view.viewport = {600, 480};
  view.size = ImageSize{40, 20};
  return view;
}

// The same size as the viewport in view_of, so pointer events sent with these bounds have no size
// change to report first.
const ui::Rect kBounds{0, 0, 600, 480};

ui::CanvasEvent event(Type type, double x, double y, ui::MouseButton button = ui::MouseButton::None) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  e.button = button;
  return e;
}

// Carries both wheel measures, as a touchpad event can. With pixels left at 0 the lines decide the
// zoom.
ui::CanvasEvent wheel(double x, double y, double lines, double pixels = 0) {
  ui::CanvasEvent e = event(Type::Wheel, x, y);
  e.wheel_lines = {0, lines};
  e.wheel_pixels = {0, pixels};
  return e;
}

// Gives a pointer into the message held by the optional, or null when there is no answer or it is
// of another type. The pointer lives only as long as that optional.
template <class T>
const T* as(const std::optional<Message>& m) {
  return m ? std::get_if<T>(&m->value) : nullptr;
}
// A temporary answer would be destroyed at the end of the statement and leave the pointer
// dangling, so passing one is a compile error. That is why the tests name each answer before they
// look into it.
template <class T>
const T* as(std::optional<Message>&&) = delete;  // hold the answer first

TEST(ColorsCanvas, ADragPansUntilTheInputChanges) {
  ColorsCanvasState state;
  const ColorsCanvasView before = view_of(0);
  const auto pressed = colors_canvas_update(before, state, event(Type::Pressed, 5, 5, ui::MouseButton::Left), kBounds);
  const auto* focus = as<msg::FieldSubmitted>(pressed);
  ASSERT_NE(focus, nullptr) << "a press outside the picture but inside the canvas starts a drag too";
  EXPECT_EQ(focus->id, "colors-canvas");
  // The inner message is held behind a pointer, so it is dereferenced to compare the messages and
  // not the addresses.
  EXPECT_EQ(*focus->inner, Message(msg::FocusCanvas{}));

  const ViewTransform fit = canvas_fit_zoom(40, 20, 600, 480);
  // From (5, 5) to (25, -5) is 20 right and 10 up, which the offsets below repeat at an unchanged
  // scale. The end point lies above the canvas: a drag under way goes on outside the bounds.
  const auto move_answer = colors_canvas_update(before, state, event(Type::Moved, 25, -5), kBounds);
  const auto moved = as<msg::ViewChanged>(move_answer);
  ASSERT_NE(moved, nullptr);
  EXPECT_DOUBLE_EQ(moved->view.scale, fit.scale);
  EXPECT_DOUBLE_EQ(moved->view.offset_x, fit.offset_x + 20);
  EXPECT_DOUBLE_EQ(moved->view.offset_y, fit.offset_y - 10);

  // The state still holds the drag pressed under generation 0, and only the view's generation has
  // changed. Without that comparison the new picture would jump by the old drag's distance.
  EXPECT_EQ(colors_canvas_update(view_of(1), state, event(Type::Moved, 60, 60), kBounds), std::nullopt)
      << "the next input does not follow the old drag";
}

TEST(ColorsCanvas, ADragEndsOnReleaseFocusLossAndSave) {
  // The drag starts with the middle button while the release names the left one, so ending a drag
  // does not depend on the two matching.
  for (const Type end : {Type::Released, Type::FocusLost}) {
    ColorsCanvasState state;
    (void)colors_canvas_update(view_of(), state, event(Type::Pressed, 50, 50, ui::MouseButton::Middle), kBounds);
    (void)colors_canvas_update(view_of(), state, event(end, 50, 50, ui::MouseButton::Left), kBounds);
    EXPECT_EQ(colors_canvas_update(view_of(), state, event(Type::Moved, 90, 90), kBounds), std::nullopt);
  }
  ColorsCanvasState state;
  (void)colors_canvas_update(view_of(), state, event(Type::Pressed, 50, 50, ui::MouseButton::Left), kBounds);
  ColorsCanvasView saving = view_of();
  saving.saving = true;
  // The move during a save gives no answer and also drops the drag. The next line moves with
  // saving off again and the same state: had the drag only been paused, the picture would jump
  // there.
  EXPECT_EQ(colors_canvas_update(saving, state, event(Type::Moved, 90, 90), kBounds), std::nullopt);
  EXPECT_EQ(colors_canvas_update(view_of(), state, event(Type::Moved, 95, 90), kBounds), std::nullopt);
  EXPECT_EQ(colors_canvas_update(view_of(), state, event(Type::Pressed, 5, 5, ui::MouseButton::Right), kBounds),
            std::nullopt);
}

TEST(ColorsCanvas, OneWheelLineZoomsAboutThePointer) {
  const ViewTransform fit = canvas_fit_zoom(40, 20, 600, 480);
  // Scrolling by one line multiplies the scale by exp(0.12), about 1.127, and one line back by
  // exp(-0.12), about 0.887, so the two cancel out.
  for (const double lines : {1.0, -1.0}) {
    ColorsCanvasState state;
    const auto answer = colors_canvas_update(view_of(), state, wheel(250, 230, lines), kBounds);
    const auto zoomed = as<msg::ViewChanged>(answer);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_NEAR(zoomed->view.scale / fit.scale, std::exp(0.12 * lines), 1e-9);
    // The picture point under the pointer stays there.
    EXPECT_NEAR((250 - zoomed->view.offset_x) / zoomed->view.scale, (250 - fit.offset_x) / fit.scale, 1e-9);
    // (pointer - offset) / scale turns a canvas position into a picture position. It must be equal
    // before and after the zoom on both axes, which holds only if the offset changes along with
    // the scale.
    EXPECT_NEAR((230 - zoomed->view.offset_y) / zoomed->view.scale, (230 - fit.offset_y) / fit.scale, 1e-9);
    EXPECT_EQ(zoomed->viewport, (std::pair<float, float>{600, 480}));
  }
  ColorsCanvasState state;
  // One line and 48 pixels arrive together. The line alone would give exp(0.12) and both added
  // exp(0.36), so exp(0.24) shows that the pixels alone were used.
  const auto pixel_answer = colors_canvas_update(view_of(), state, wheel(250, 230, 1, 48), kBounds);
  const auto pixels = as<msg::ViewChanged>(pixel_answer);
  ASSERT_NE(pixels, nullptr);
  EXPECT_NEAR(pixels->view.scale / fit.scale, std::exp(0.24), 1e-9) << "exact pixels win over lines";
  // The bounds start at 0 and are 600 wide, so x = 600 is the first position outside them.
  EXPECT_EQ(colors_canvas_update(view_of(), state, wheel(600, 230, 1), kBounds), std::nullopt) << "right edge excluded";
}

TEST(ColorsCanvas, AResizeIsReportedOnce) {
  ColorsCanvasState state;
  ColorsCanvasView view = view_of();
  ui::CanvasEvent resized;
  resized.type = Type::Resized;
  const ui::Rect larger{0, 0, 700, 500};
  const auto answer = colors_canvas_update(view, state, resized, larger);
  const auto first = as<msg::ViewportResized>(answer);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->viewport, (std::pair<float, float>{700, 500}));
  // Stands in for the host storing the reported size. The canvas compares its bounds with the
  // view's viewport, so the report repeats until this is written back.
  view.viewport = first->viewport;
  view.saving = true;
  EXPECT_EQ(colors_canvas_update(view, state, resized, larger), std::nullopt);
  ui::CanvasEvent redraw;
  redraw.type = Type::RedrawRequested;
  EXPECT_EQ(colors_canvas_update(view, state, redraw, larger), std::nullopt);
  // The bounds are 600 × 480 again while the view still says 700 × 500. A redraw alone is enough
  // to report that, with no resize event.
  const auto smaller = colors_canvas_update(view, state, redraw, kBounds);
  EXPECT_TRUE(as<msg::ViewportResized>(smaller)) << "also while saving";
}

TEST(ColorsCanvas, TheFocusRingLiesOnePixelInsideTheEdge) {
  EXPECT_EQ(colors_focus_ring(ui::Rect{0, 0, 600, 480}), (ui::Rect{1, 1, 598, 478}));
  // Taking 1 px from each side of a 1 px canvas would give a size of -1, which is held at 0.
  EXPECT_EQ(colors_focus_ring(ui::Rect{0, 0, 1, 1}), (ui::Rect{1, 1, 0, 0}));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
