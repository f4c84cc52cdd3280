// The colour palette editor's canvas painted offscreen: the picture in its
// fitted rectangle, and the 2 px focus ring 1 px inside
// the canvas edge whatever the zoom, in both themes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "tests/desktop/editor/colors/colors_fixture.h"
#include "desktop/editor/colors/colors_canvas.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using ColorsCanvas = ui::testing::QtTest;

// The canvas fills the whole image. The black ground is neither a ring nor a backdrop colour, so a
// pixel left unpainted cannot pass for either.
QImage paint(const ColorsCanvasView& view, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(qRgb(0, 0, 0));
  QPainter painter(&image);
  colors_canvas_draw(painter, view, ui::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
  return image;
}

TEST_F(ColorsCanvas, ThePictureAndFocusRingAreDrawnWhereTheyBelong) {
  const auto picture = testing::two_colour_picture(40, 20);
  // The pointer shares ownership of the whole picture but points at its rgba bytes, so the pixels
  // stay alive without being copied.
  const ui::ImageData data{jobs::next_image_handle_id(), 40, 20,
                           std::shared_ptr<const std::vector<std::uint8_t>>(picture, &picture->rgba)};
  for (const bool dark : {false, true}) {
    // No transform means the fitted view. At scale 30 and offset (-200, -50) the picture spans x
    // -200 to 1000 and y -50 to 550, covering the canvas, so the ring has to be drawn over the
    // picture.
    for (const std::optional<ViewTransform> zoom : {std::optional<ViewTransform>{}, std::optional(ViewTransform{30, -200, -50})}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      ColorsCanvasView view;
      view.size = {40, 20};
      view.picture = data;
      view.dark = dark;
      view.view = zoom;
      view.focused = true;
      const QImage image = paint(view, 300, 200);
      const QRgb ring = dark ? qRgb(0x90, 0xB0, 0xFF) : qRgb(0x24, 0x57, 0xD6);
      const QRgb backdrop = dark ? qRgb(0x2A, 0x30, 0x3B) : qRgb(0xF2, 0xF4, 0xF8);
      // The 2 px line runs along the rectangle 1 px inside the edge, so it covers columns 0 and 1
      // on the left and 298 and 299 on the right.
      for (const QPoint p : {QPoint(1, 100), QPoint(298, 100), QPoint(150, 1), QPoint(150, 198), QPoint(0, 100)}) {
        EXPECT_EQ(image.pixel(p), ring) << p.x() << "," << p.y();
      }
      if (!zoom) {
        // Column 4 lies between the ring and the picture's left edge at 24.
        EXPECT_EQ(image.pixel(4, 100), backdrop);
        // Fit: scale min(252 / 40, 152 / 20) = 6.3, offset (24, 37).
        EXPECT_EQ(image.pixel(60, 100), qRgb(26, 43, 60));
        // The fitted picture runs from x = 24 to 276 and changes colour at 150, so 60 falls in the
        // left half and 250 in the right.
        EXPECT_EQ(image.pixel(250, 100), qRgb(255, 255, 255));
      }
      view.focused = false;
      EXPECT_NE(paint(view, 300, 200).pixel(1, 100), ring);
    }
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor
