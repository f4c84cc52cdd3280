// The compare canvas's painting, offscreen, by pixel probes: Before shows
// only the source, After only the trace, Split each on its side of the
// divider, before the first render the trace side is background, and with
// the failure panel the canvas draws nothing; the trace drawn from its own
// pixels looks as the cached picture does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "desktop/editor/canvas/picture_layer.h"
#include "desktop/editor/vectorize/vectorize_canvas.h"
#include "desktop/ui/image_cache.h"
#include "desktop/look/compare_canvas.h"
#include "tests/desktop/editor/vectorize/vectorize_fixture.h"

namespace quorvanta::desktop::editor::vectorize::testing {
namespace {

constexpr QRgb kBlank = qRgb(1, 2, 3);

class VectorizeCanvasPaint : public VectorizeHost {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QApplication::instance() == nullptr) app() = std::make_unique<QApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() { app().reset(); }
  static std::unique_ptr<QApplication>& app() {
    static std::unique_ptr<QApplication> instance;
    return instance;
  }
  static inline int argc_ = 1;
  static inline char name_[] = "vectorize_paint";
  static inline char* argv_[] = {name_, nullptr};

  // The source is red, the rendered trace blue.
  void load() {
    open();
    auto picture = std::make_shared<core::PreviewImage>();
    picture->width = 40;
    picture->height = 30;
    picture->rgba.resize(40 * 30 * 4);
    for (std::size_t i = 0; i < picture->rgba.size(); i += 4) {
      picture->rgba[i] = 255;
      picture->rgba[i + 3] = 255;
    }
    state().preview->picture = picture;
    vec().picture_id = jobs::next_image_handle_id();
    std::vector<std::uint8_t> blue(800 * 600 * 4, 0);
    for (std::size_t i = 0; i < blue.size(); i += 4) {
      blue[i + 2] = 255;
      blue[i + 3] = 255;
    }
    vec().rendered_preview = *jobs::make_image_handle(std::move(blue), 800, 600);
  }

  QImage paint() {
    QImage image(800, 600, QImage::Format_ARGB32);
    image.fill(kBlank);
    QPainter painter(&image);
    const CompareSnapshot snap = vectorize_compare_snapshot(state(), false);
    const ui::Rect bounds{0, 0, 800, 600};
    vectorize_compare_layer_draw(painter, snap, bounds);
    vectorize_canvas_draw(painter, snap, bounds);
    return image;
  }
};

bool red(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool blue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

TEST_F(VectorizeCanvasPaint, BeforeShowsOnlyTheSourceAndAfterOnlyTheTrace) {
  load();
  // The fitted picture covers (32, 24)–(768, 576) of the 800 × 600 canvas.
  act(SetCompareMode{CompareMode::Before});
  QImage before = paint();
  EXPECT_TRUE(red(before.pixel(200, 300)));
  EXPECT_TRUE(red(before.pixel(600, 300)));
  EXPECT_FALSE(blue(before.pixel(600, 300)));

  act(SetCompareMode{CompareMode::After});
  QImage after = paint();
  EXPECT_TRUE(blue(after.pixel(200, 300)));
  EXPECT_TRUE(blue(after.pixel(600, 300)));

  act(SetCompareMode{CompareMode::Split});
  act(SetDivider{0.25f});
  QImage split = paint();
  EXPECT_TRUE(red(split.pixel(100, 150)));
  EXPECT_TRUE(blue(split.pixel(300, 150)));
  // The divider's white line and its handle.
  EXPECT_EQ(split.pixel(200, 100), qRgb(255, 255, 255));
}

TEST_F(VectorizeCanvasPaint, BeforeTheFirstRenderTheTraceSideIsBackground) {
  load();
  vec().rendered_preview.reset();
  QImage split = paint();
  const look::CompareCanvasColors colors = look::compare_canvas_colors(false);
  const QRgb background = qRgb(static_cast<int>(colors.background.r * 255 + 0.5), static_cast<int>(colors.background.g * 255 + 0.5),
                               static_cast<int>(colors.background.b * 255 + 0.5));
  EXPECT_TRUE(red(split.pixel(200, 300)));
  EXPECT_EQ(split.pixel(600, 300), background);
}

// Straight-alpha pixels of every colour and opacity, drawn in place and
// through the shared cache, at the canvas's size and stretched (a render
// capped below it), clipped at a fractional divider: the same pixels, and
// nothing added to the cache.
TEST_F(VectorizeCanvasPaint, TheTraceDrawnInPlaceMatchesTheCachedPicture) {
  constexpr std::uint32_t kWidth = 97, kHeight = 61;
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4);
  for (std::size_t i = 0; i < rgba->size(); i += 4) {
    (*rgba)[i] = static_cast<std::uint8_t>(i * 7);
    (*rgba)[i + 1] = static_cast<std::uint8_t>(i * 13 + 5);
    (*rgba)[i + 2] = static_cast<std::uint8_t>(i * 29 + 11);
    (*rgba)[i + 3] = static_cast<std::uint8_t>(i * 3);
  }
  const ui::ImageData picture{jobs::next_image_handle_id(), kWidth, kHeight, rgba};
  for (const ui::Rect target : {ui::Rect{0, 0, kWidth, kHeight}, ui::Rect{3.5, 2, 150, 95.25}}) {
    for (const bool smooth : {true, false}) {
      const ui::Rect clip{20.6, 0, 200, 200};
      auto draw = [&](bool cached) {
        QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(40, 50, 60));
        QPainter painter(&image);
        if (cached) {
          editor_picture_layer_draw(painter, picture, target, clip, smooth);
        } else {
          editor_picture_layer_draw_uncached(painter, picture, target, clip, smooth);
        }
        return image;
      };
      const std::uint64_t decodes = ui::ImageCache::shared().decodes();
      const QImage in_place = draw(false);
      EXPECT_EQ(ui::ImageCache::shared().decodes(), decodes);
      EXPECT_EQ(in_place, draw(true)) << target.width << " smooth " << smooth;
      EXPECT_EQ(in_place.pixel(5, 5), qRgb(40, 50, 60));
    }
  }
  // Pixels too few for the size draw nothing.
  const ui::ImageData short_pixels{jobs::next_image_handle_id(), kWidth, kHeight + 1, rgba};
  QImage image(160, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(40, 50, 60));
  QPainter painter(&image);
  editor_picture_layer_draw_uncached(painter, short_pixels, ui::Rect{0, 0, 160, 100}, ui::Rect{0, 0, 160, 100});
  painter.end();
  EXPECT_EQ(image.pixel(80, 50), qRgb(40, 50, 60));
}

TEST_F(VectorizeCanvasPaint, WithTheFailurePanelNothingIsDrawn) {
  load();
  state().status_text = "The preview could not be drawn.";
  const CompareSnapshot snap = vectorize_compare_snapshot(state(), false);
  QImage image(800, 600, QImage::Format_ARGB32);
  image.fill(kBlank);
  QPainter painter(&image);
  vectorize_canvas_draw(painter, snap, ui::Rect{0, 0, 800, 600});
  painter.end();
  for (int y = 0; y < 600; y += 37) {
    for (int x = 0; x < 800; x += 41) ASSERT_EQ(image.pixel(x, y), kBlank) << x << "," << y;
  }
}

}  // namespace
}  // namespace quorvanta::desktop::editor::vectorize::testing
