// The compare canvas's input: grabbing the divider or panning, dragging
// past the edges, wheel zoom, a new source in the middle of a drag, size
// and scale reports, and a canvas that ignores the pointer while the
// failure panel shows.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/editor/vectorize/vectorize_canvas.h"
#include "tests/desktop/editor/vectorize/vectorize_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {
namespace {

using Type = ui::CanvasEvent::Type;
// With the divider starting at half the width, this size puts it at x = 400, and the pointer
// positions in the tests are worked out from that.
const ui::Rect kBounds{0, 0, 800, 600};

// Sets only what pointer events share. Wheel lines, sizes and scale factor keep their defaults
// until a test fills them in.
ui::CanvasEvent pointer(Type type, double x, double y, ui::MouseButton button = ui::MouseButton::Left) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  e.button = button;
  return e;
}

// Null means either no message or a message of another kind. The result points into the reply, so
// the reply must stay alive in a named variable while it is used.
const msg::FieldSubmitted* activated(const ui::CanvasReply<Message>& r) {
  return r.message ? std::get_if<msg::FieldSubmitted>(&r.message->value) : nullptr;
}

class VectorizeCanvas : public VectorizeHost {
 protected:
  // Built anew from the current state on each call, so an event sees what earlier sent messages
  // changed.
  CompareSnapshot snap() { return vectorize_compare_snapshot(state(), false); }
};

TEST_F(VectorizeCanvas, APress12pxFromTheDividerGrabsItAnd13pxPans) {
  open();
  VectorizeCanvasState cs;
  auto grab = vectorize_canvas_update(cs, snap(), pointer(Type::Pressed, 400 - 12, 300), kBounds);
  ASSERT_NE(activated(grab), nullptr);
  EXPECT_EQ(activated(grab)->id, "divider");
  EXPECT_EQ(cs.drag, CanvasDrag::Divider);
  EXPECT_EQ(grab.request.capture, ui::CanvasRequest::Capture::Grab);

  // A fresh canvas state is needed because the first one is still in its divider drag.
  VectorizeCanvasState pan;
  auto far = vectorize_canvas_update(pan, snap(), pointer(Type::Pressed, 400 - 13, 300), kBounds);
  ASSERT_NE(activated(far), nullptr);
  EXPECT_EQ(activated(far)->id, "vector-canvas");
  EXPECT_EQ(pan.drag, CanvasDrag::Pan);
  // The drag decides the shape here, even at a point far from where the press landed.
  EXPECT_EQ(vectorize_canvas_cursor(pan, snap(), kBounds, ui::Point{1, 1}), ui::CursorShape::Grabbing);

  // Outside Split there is no divider to grab.
  act(SetCompareMode{CompareMode::Before});
  VectorizeCanvasState before;
  vectorize_canvas_update(before, snap(), pointer(Type::Pressed, 400, 300), kBounds);
  EXPECT_EQ(before.drag, CanvasDrag::Pan);
}

TEST_F(VectorizeCanvas, DraggingTheDividerPastTheEdgesStopsItAt0And1) {
  open();
  VectorizeCanvasState cs;
  // The update changes only the canvas state. The divider and focus in the editor state change
  // once the returned message is sent.
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Pressed, 400, 300), kBounds).message);
  EXPECT_EQ(state().focused_id, "divider");
  // 1200 / 800 would be 1.5, which is held at 1; below, -50 / 800 is negative and is held at 0.
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Moved, 1200, 300), kBounds).message);
  EXPECT_FLOAT_EQ(vec().divider, 1.0f);
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Moved, -50, 300), kBounds).message);
  EXPECT_FLOAT_EQ(vec().divider, 0.0f);
  // 200 / 800 = 0.25: the divider follows the pointer's position directly, so overshooting the
  // edges leaves no offset behind.
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Moved, 200, 300), kBounds).message);
  EXPECT_FLOAT_EQ(vec().divider, 0.25f);
  auto released = vectorize_canvas_update(cs, snap(), pointer(Type::Released, 200, 300), kBounds);
  EXPECT_EQ(cs.drag, CanvasDrag::None);
  EXPECT_EQ(released.request.capture, ui::CanvasRequest::Capture::Release);
}

TEST_F(VectorizeCanvas, PanningMovesTheViewByThePointersWay) {
  open();
  VectorizeCanvasState cs;
  // Read before the press, because the press message stores a view in the state.
  const ViewTransform fit = vectorize_view_of(state(), 800, 600);
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Pressed, 100, 100), kBounds).message);
  EXPECT_EQ(state().view_transform, fit);  // the fit became the user's view in place
  send(*vectorize_canvas_update(cs, snap(), pointer(Type::Moved, 130, 80), kBounds).message);
  // The pointer went from (100, 100) to (130, 80), so the offsets change by +30 and -20 with no
  // scaling.
  EXPECT_DOUBLE_EQ(state().view_transform->offset_x, fit.offset_x + 30);
  EXPECT_DOUBLE_EQ(state().view_transform->offset_y, fit.offset_y - 20);
}

TEST_F(VectorizeCanvas, OneWheelLineZoomsByExpOneTenthAroundThePointer) {
  open();
  VectorizeCanvasState cs;
  ui::CanvasEvent wheel = pointer(Type::Wheel, 250, 200, ui::MouseButton::None);
  wheel.wheel_lines = {0, 1};
  const ViewTransform before = vectorize_view_of(state(), 800, 600);
  send(*vectorize_canvas_update(cs, snap(), wheel, kBounds).message);
  ASSERT_TRUE(state().view_transform);
  const ViewTransform after = *state().view_transform;
  // One positive line enlarges the picture by exp(0.1), about 1.105.
  EXPECT_NEAR(after.scale / before.scale, std::exp(0.1), 1e-9);
  // The picture point under the pointer stays there.
  EXPECT_NEAR((250 - before.offset_x) / before.scale, (250 - after.offset_x) / after.scale, 1e-9);
}

TEST_F(VectorizeCanvas, ANewSourceInTheMiddleOfADragEndsIt) {
  open(true, 2);
  VectorizeCanvasState cs;
  vectorize_canvas_update(cs, snap(), pointer(Type::Pressed, 100, 100), kBounds);
  ASSERT_EQ(cs.drag, CanvasDrag::Pan);
  // The drag began under the previous generation. The next snapshot carries the new number, and
  // the move then ends the drag instead of panning the new picture.
  ++state().source_generation;
  auto moved = vectorize_canvas_update(cs, snap(), pointer(Type::Moved, 150, 100), kBounds);
  EXPECT_EQ(cs.drag, CanvasDrag::None);
  EXPECT_FALSE(moved.message);
}

TEST_F(VectorizeCanvas, ReportsItsSizeAndScaleFactor) {
  open();
  VectorizeCanvasState cs;
  ui::CanvasEvent resized;
  resized.type = Type::Resized;
  resized.width = 640;
  resized.height = 420;
  auto size = vectorize_canvas_update(cs, snap(), resized, kBounds);
  ASSERT_TRUE(size.message);
  EXPECT_EQ(std::get<msg::ViewportResized>(size.message->value).viewport, (std::pair<float, float>{640, 420}));
  // The size stays 640 by 420, already reported through the same canvas state, so only the scale
  // factor is new and the reply carries that message instead.
  resized.scale_factor = 2;
  auto scale = vectorize_canvas_update(cs, snap(), resized, kBounds);
  ASSERT_TRUE(scale.message);
  const auto& v = std::get<msg::Vectorize>(scale.message->value);
  EXPECT_FLOAT_EQ(std::get<ScaleFactorChanged>(v.message).factor, 2);
  EXPECT_TRUE(scale.request.redraw_after);
}

TEST_F(VectorizeCanvas, WithTheFailurePanelTheCanvasIgnoresThePointer) {
  open();
  // This text brings up the failure panel in the snapshot; resetting it below makes the canvas
  // respond again.
  state().status_text = "The preview could not be drawn.";
  VectorizeCanvasState cs;
  // The press comes first and the canvas state is shared, so a drag wrongly started by it would
  // show up in the move or in the check after the loop.
  for (Type t : {Type::Pressed, Type::Moved, Type::Wheel}) {
    ui::CanvasEvent e = pointer(t, 400, 300);
    // Gives the wheel event a real distance, so a missing message can't be put down to a zero
    // scroll.
    e.wheel_lines = {0, 1};
    EXPECT_FALSE(vectorize_canvas_update(cs, snap(), e, kBounds).message);
  }
  EXPECT_EQ(cs.drag, CanvasDrag::None);
  EXPECT_EQ(vectorize_canvas_cursor(cs, snap(), kBounds, ui::Point{400, 300}), ui::CursorShape::Default);
  state().status_text.reset();
  EXPECT_EQ(vectorize_canvas_cursor(cs, snap(), kBounds, ui::Point{400, 300}), ui::CursorShape::Grab);
}

}  // namespace
}  // namespace quorvanta::desktop::editor::vectorize::testing
