// The crop canvas's painting, offscreen: the picture layer shows the
// picture at the fitted view, the overlay dims what is cut away, leaves the
// kept part as it is and draws white handles on the corners; during a save
// the handles are gone. Checked by pixel probes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/editor/video_crop/video_crop_canvas.h"
#include "desktop/editor/video_crop/video_crop_picture.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using CropCanvasPaint = ui::testing::QtTest;

// An 800 × 600 mid-grey picture, shown on a 648 × 548 canvas at scale 0.75
// with offsets (24, 49).
EditorState grey_state() {
  EditorState state = testing::loaded_state(800, 600);
  auto picture = std::make_shared<core::PreviewImage>();
  picture->width = 800;
  picture->height = 600;
  picture->rgba.assign(800 * 600 * 4, 128);
  for (std::size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
  state.preview->picture = picture;
  state.crop_rect = CropRect{200, 200, 400, 200};
  return state;
}

QImage paint(const EditorState& state) {
  QImage image(648, 548, QImage::Format_ARGB32);
  image.fill(qRgb(0, 0, 0));
  QPainter painter(&image);
  const ui::Rect bounds{0, 0, 648, 548};
  editor_picture_layer_draw(painter, state, bounds, false);
  crop::crop_canvas_draw(painter, state, crop::CropCanvasState{}, bounds, false);
  return image;
}

TEST_F(CropCanvasPaint, DimsOutsideTheCropAndDrawsItsHandles) {
  const EditorState state = grey_state();
  const QImage image = paint(state);
  // Outside the picture: the canvas background.
  EXPECT_EQ(image.pixel(5, 5), qRgb(242, 244, 248));
  // Inside the crop (picture 400, 300 → canvas 324, 274): the picture as it is.
  EXPECT_EQ(qRed(image.pixel(324, 274)), 128);
  // Outside the crop but on the picture (picture 100, 100 → 99, 124): dimmed.
  EXPECT_LT(qRed(image.pixel(99, 124)), 90);
  // The top-left handle, centred on the crop's corner (174, 199).
  EXPECT_EQ(image.pixel(171, 196), qRgb(255, 255, 255));

  EditorState saving = state;
  saving.saving = true;
  EXPECT_NE(paint(saving).pixel(171, 196), qRgb(255, 255, 255)) << "no handles during a save";
}

}  // namespace
}  // namespace quorvanta::desktop::editor
