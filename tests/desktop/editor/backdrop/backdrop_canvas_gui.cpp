// The add-background canvas painted offscreen and fed events by hand: where
// the preview lands, the busy indicator on an injected clock, the focus
// ring, pan, wheel zoom and size reports.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "desktop/editor/backdrop/backdrop_canvas.h"

namespace quorvanta::desktop::editor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Type = ui::CanvasEvent::Type;

// Builds a uniform RGBA image, four bytes to a pixel. The width is widened to size_t before
// multiplying, so the byte count is not computed in 32 bits. The loop steps by whole pixels,
// copying the same four bytes into each.
jobs::ImageHandle solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), pixels.begin() + i);
  return *jobs::make_image_handle(std::move(pixels), w, h);
}

// The numbers are chosen to give a round fit: 548 × 448 less 24 px on each side leaves 500 × 400,
// so a 1000 × 800 canvas is shown at scale 0.5. The preview bitmap is only 10 × 8, which makes the
// tests notice if the placement came from its size instead of canvas_pixels.
BackdropCanvasModel model_with_preview() {
  BackdropCanvasModel m;
  m.has_backdrop = true;
  m.loaded = true;
  m.viewport = {548, 448};
  m.canvas_pixels = {1000, 800};
  m.preview = solid(10, 8, {255, 0, 0, 255});
  return m;
}

// Draws on a transparent image, so pixels the canvas leaves unpainted cannot pass for its
// background colour. The state is only read here; the spinner advances in update, not in painting.
QImage paint(const BackdropCanvas& canvas, int w, int h, const BackdropCanvasState& state = {}) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  canvas.draw_with(painter, ui::Rect{0, 0, static_cast<double>(w), static_cast<double>(h)}, state);
  // Ends painting before the image is returned, so no painter is still active on it.
  painter.end();
  return image;
}

ui::CanvasEvent event(Type type, double x = 0, double y = 0, ui::MouseButton button = ui::MouseButton::None) {
  ui::CanvasEvent e;
  e.type = type;
  e.position = {x, y};
  e.button = button;
  return e;
}

// Same size as the viewport in model_with_preview, so the events under test are not answered with
// a size report.
const ui::Rect kBounds{0, 0, 548, 448};
const QColor kLightCanvas(0xF2, 0xF4, 0xF8);

TEST(BackdropCanvas, TheComposedCanvasFitsWithAMargin) {
  const BackdropCanvasModel m = model_with_preview();
  EXPECT_EQ(backdrop_preview_rect(m, 548, 448), (ui::Rect{24, 24, 500, 400}));
  const QImage image = paint(BackdropCanvas(m), 548, 448);
  // The preview covers x 24 to 523 and y 24 to 423. The samples lie two pixels inside and three or
  // more outside, clear of any blending at the edges.
  EXPECT_EQ(image.pixelColor(26, 26), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(521, 421), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(21, 21), kLightCanvas);
  EXPECT_EQ(image.pixelColor(527, 427), kLightCanvas);

  // A user view places it where the view says.
  BackdropCanvasModel zoomed = m;
  // Scale 0.1 turns 1000 × 800 into 100 × 80, with the top left corner at the view's offset of 5,
  // 7.
  zoomed.view = ViewTransform{0.1, 5, 7};
  EXPECT_EQ(backdrop_preview_rect(zoomed, 548, 448), (ui::Rect{5, 7, 100, 80}));

  // Under 49 px the fit uses width 1: tiny, centred, still drawn.
  const ui::Rect tiny = backdrop_preview_rect(m, 40, 40);
  EXPECT_GT(tiny.width, 0);
  EXPECT_NEAR(tiny.x + tiny.width / 2, 20, 1e-4);
  EXPECT_NEAR(tiny.y + tiny.height / 2, 20, 1e-4);
  EXPECT_NO_FATAL_FAILURE((void)paint(BackdropCanvas(m), 40, 40));
}

TEST(BackdropCanvas, BusyDotsAfter150MsThenEvery80) {
  const Clock::time_point start = Clock::time_point{} + 10s;
  // Shared with the canvas's clock function, so the test can move time forward without building a
  // new canvas.
  auto now = std::make_shared<Clock::time_point>(start + 100ms);
  BackdropCanvasModel m = model_with_preview();
  m.preview.reset();
  m.preview_started = start;
  const BackdropCanvas canvas(m, [now] { return *now; });
  BackdropCanvasState state;
  state.spinner_frame = 3;
  // Dot i sits at (W − 20 + 6 cos, 20 + 6 sin); dot 3 straight below the centre.
  const auto dot = [](int i) {
    // Twelve dots stand 30 degrees apart and y grows downwards: dot 3 lands at (528, 26) and dot 6
    // at (522, 20).
    const double a = i * 2 * 3.14159265358979 / 12;
    return QPoint(static_cast<int>(std::lround(528 + 6 * std::cos(a))), static_cast<int>(std::lround(20 + 6 * std::sin(a))));
  };
  EXPECT_EQ(paint(canvas, 548, 448, state).pixelColor(dot(3)), kLightCanvas) << "no dots before 150 ms";
  ui::CanvasReply<Message> early = canvas.update(state, event(Type::RedrawRequested), kBounds);
  // 100 ms have passed, so the next redraw falls at 151 ms, just beyond the 150 ms threshold.
  EXPECT_EQ(early.request.redraw_after, 51ms);
  // The frame advances on a redraw request even while the dots are still hidden.
  EXPECT_EQ(state.spinner_frame, 4);

  *now = start + 200ms;
  // The earlier update moved the frame to 4; setting it back makes dot 3 the current one again.
  state.spinner_frame = 3;
  const QImage busy = paint(canvas, 548, 448, state);
  const QColor current = busy.pixelColor(dot(3)), other = busy.pixelColor(dot(6));
  EXPECT_NE(current, kLightCanvas);
  EXPECT_NE(other, kLightCanvas);
  EXPECT_LT(current.blue() - current.red(), 255);
  // The further a dot's red is from the background's, the more opaque it was painted.
  EXPECT_GT(std::abs(current.red() - kLightCanvas.red()), std::abs(other.red() - kLightCanvas.red()))
      << "the current dot is the opaque one";
  const ui::CanvasReply<Message> later = canvas.update(state, event(Type::RedrawRequested), kBounds);
  EXPECT_EQ(later.request.redraw_after, 80ms);
  EXPECT_FALSE(later.message);
}

TEST(BackdropCanvas, FocusRingWithoutAPreview) {
  BackdropCanvasModel m;
  m.has_backdrop = true;
  m.focused = true;
  const QImage image = paint(BackdropCanvas(m), 100, 80);
  EXPECT_EQ(image.pixelColor(1, 40), QColor(0x24, 0x57, 0xD6));
  EXPECT_EQ(image.pixelColor(50, 40), kLightCanvas);
  m.focused = false;
  EXPECT_EQ(paint(BackdropCanvas(m), 100, 80).pixelColor(1, 40), kLightCanvas);
  // The ring does not depend on a backdrop being present, and the dark appearance has its own ring
  // colour.
  m.has_backdrop = false;
  m.focused = true;
  m.dark = true;
  EXPECT_EQ(paint(BackdropCanvas(m), 100, 80).pixelColor(1, 40), QColor(0x90, 0xB0, 0xFF));
}

TEST(BackdropCanvas, LeftOrMiddleInsidePansOtherPressesDoNothing) {
  const BackdropCanvas canvas(model_with_preview());
  BackdropCanvasState state;
  EXPECT_FALSE(canvas.update(state, event(Type::Pressed, 100, 100, ui::MouseButton::Right), kBounds).message);
  // x = 600 is beyond the 548 px width, so even the left button starts no drag.
  EXPECT_FALSE(canvas.update(state, event(Type::Pressed, 600, 100, ui::MouseButton::Left), kBounds).message);
  EXPECT_FALSE(state.dragging);

  const auto pressed = canvas.update(state, event(Type::Pressed, 100, 100, ui::MouseButton::Middle), kBounds);
  ASSERT_TRUE(pressed.message);
  // The press that starts a drag also sends a message carrying the canvas's id.
  const auto* focus = std::get_if<msg::FieldSubmitted>(&pressed.message->value);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->id, "backdrop-canvas");
  const auto moved = canvas.update(state, event(Type::Moved, 130, 90), kBounds);
  ASSERT_TRUE(moved.message);
  const auto* view = std::get_if<msg::ViewChanged>(&moved.message->value);
  ASSERT_NE(view, nullptr);
  // The drag moved by (30, −10), so the fitted offset 24, 24 becomes 54, 14 while the scale stays
  // 0.5.
  EXPECT_EQ(view->view, (ViewTransform{0.5, 54, 14}));

  // Another input's canvas ends the drag.
  BackdropCanvasModel next = model_with_preview();
  next.generation = 1;
  // The drag state lives outside the canvas object and is handed to the new one, which must notice
  // the different generation and drop it.
  EXPECT_FALSE(BackdropCanvas(next).update(state, event(Type::Moved, 140, 90), kBounds).message);
  EXPECT_FALSE(state.dragging);
}

TEST(BackdropCanvas, OneWheelLineZoomsByE012) {
  const BackdropCanvas canvas(model_with_preview());
  BackdropCanvasState state;
  ui::CanvasEvent wheel = event(Type::Wheel, 274, 224);
  wheel.wheel_lines = {0, 1};
  const auto in = canvas.update(state, wheel, kBounds);
  ASSERT_TRUE(in.message);
  const ViewTransform zoomed = std::get<msg::ViewChanged>(in.message->value).view;
  // One line up multiplies the scale by e^0.12, about 1.127, taking 0.5 to roughly 0.564.
  EXPECT_NEAR(zoomed.scale, 0.5 * std::exp(0.12), 1e-12);
  BackdropCanvasModel after = model_with_preview();
  // The canvas only reports the new view, so the test puts it in the model before turning the
  // wheel back. The opposite factor then returns the scale to 0.5.
  after.view = zoomed;
  wheel.wheel_lines = {0, -1};
  const auto out = BackdropCanvas(after).update(state, wheel, kBounds);
  EXPECT_NEAR(std::get<msg::ViewChanged>(out.message->value).view.scale, 0.5, 1e-12);
}

TEST(BackdropCanvas, OneSizeReportPerResize) {
  BackdropCanvasModel m = model_with_preview();
  BackdropCanvasState state;
  ui::CanvasEvent resized = event(Type::Resized);
  const ui::Rect bigger{0, 0, 700, 500};
  const auto reported = BackdropCanvas(m).update(state, resized, bigger);
  ASSERT_TRUE(reported.message);
  EXPECT_EQ(std::get<msg::ViewportResized>(reported.message->value).viewport, (std::pair<float, float>{700, 500}));
  // Once the model holds the reported size, it matches the bounds and the next event sends
  // nothing.
  m.viewport = {700, 500};
  EXPECT_FALSE(BackdropCanvas(m).update(state, event(Type::RedrawRequested), bigger).message);
  // While saving or before the picture, presses do nothing.
  m.saving = true;
  EXPECT_FALSE(BackdropCanvas(m).update(state, event(Type::Pressed, 10, 10, ui::MouseButton::Left), bigger).message);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
