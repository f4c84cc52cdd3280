/*
 * Paints small two-coloured pictures through a mounted image element and reads single pixels back,
 * then checks how the image cache counts, keeps and drops decoded pictures. halves() makes the
 * pixels, image_data() turns the handle into what the element and the cache take, and paint()
 * mounts it in a window of its own. Those windows share one process-wide cache keyed by picture
 * id, so tests that paint use ids of their own and compare decode counts as differences.
 */
#include <QApplication>
#include <QWidget>

#include "desktop/ui/image_cache.h"
#include "desktop/ui/reconciler.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<int>;

// A handle shaped like the jobs' image handle.
struct Handle {
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;
  // Four bytes a pixel in the order red, green, blue, alpha, rows from the top without padding, so
  // width * height * 4 bytes in all.
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
};

// Left half red, right half blue, opaque.
Handle halves(std::uint64_t id, std::uint32_t w, std::uint32_t h) {
  // The vector starts zeroed, which is why green is never written below. Widening to size_t first
  // keeps the product from overflowing in 32 bits.
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px->data() + (std::size_t{y} * w + x) * 4;
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return Handle{id, w, h, px};
}

class ImageTest : public testing::QtTest {
 protected:
  // The picture in a 40 × 40 box, painted onto transparency.
  QImage paint(El element) {
    // A new window and reconciler for each call, so a picture that is not decoded again must have
    // come from the shared cache.
    QWidget host;
    Reconciler reconciler(&host);
    host.resize(40, 40);
    reconciler.render(bind_messages<int>(std::move(element).width(Length::fixed(40)).height(Length::fixed(40)).id("img"),
                                         [](int) {}));
    host.show();
    QApplication::processEvents();
    QWidget* w = reconciler.widget_by_id("img");
    QImage out(40, 40, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so places the picture does not cover
    // keep the transparent fill and can be tested by their alpha.
    w->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
  }
};

TEST_F(ImageTest, FitFillOpacityAndCorners) {
  const ImageData wide = image_data(halves(9001, 8, 4));
  struct Case {
    const char* name;
    ImageFit fit;
    float opacity, radius;
    QPoint at;
    QColor expected;
  };
  // The picture is 8 × 4 in a box of 40 × 40. Fit scales by 5 to 40 × 20, leaving bands of 10
  // above and below, so y 5 is empty and y 20 is not. Fill scales by 10 to 80 × 40 and crops 20
  // from each side, so x 35 shows source column (35 + 20) / 10 = 5, which is blue, and x 5 shows
  // column 2, which is red.
  const Case cases[] = {
      {"fit leaves the band above empty", ImageFit::Fit, 1, 0, QPoint(5, 5), QColor(0, 0, 0, 0)},
      {"fit shows the left half", ImageFit::Fit, 1, 0, QPoint(5, 20), QColor(255, 0, 0)},
      {"fill covers the top", ImageFit::Fill, 1, 0, QPoint(5, 2), QColor(255, 0, 0)},
      {"fill crops evenly", ImageFit::Fill, 1, 0, QPoint(35, 38), QColor(0, 0, 255)},
      {"half opacity", ImageFit::Fill, 0.5f, 0, QPoint(35, 20), QColor(0, 0, 255, 128)},
      {"a rounded corner is cut", ImageFit::Fill, 1, 12, QPoint(0, 0), QColor(0, 0, 0, 0)},
      {"inside the corners it is kept", ImageFit::Fill, 1, 12, QPoint(12, 12), QColor(255, 0, 0)},
  };
  for (const Case& c : cases) {
    const QImage shot = paint(image<int>(wide).fit(c.fit).opacity(c.opacity).corner_radius(c.radius));
    const QColor got = shot.pixelColor(c.at);
    // A fully transparent pixel has no meaningful colour, so only its alpha is compared. Otherwise
    // each channel may be off by 2 for rounding: half of 255 is 127.5, and 128 is expected.
    const bool near = got.alpha() == 0 ? c.expected.alpha() == 0
                                       : std::abs(got.red() - c.expected.red()) <= 2 &&
                                             std::abs(got.green() - c.expected.green()) <= 2 &&
                                             std::abs(got.blue() - c.expected.blue()) <= 2 &&
                                             std::abs(got.alpha() - c.expected.alpha()) <= 2;
    EXPECT_TRUE(near) << c.name << ": " << got.name(QColor::HexArgb).toStdString();
  }
}

TEST_F(ImageTest, EveryWindowSharesOneDecodePerId) {
  ImageCache& cache = ImageCache::shared();
  // Earlier tests may have used the shared cache too, so only the increase from here is compared.
  const std::uint64_t before = cache.decodes();
  const ImageData a = image_data(halves(9101, 16, 16));
  const ImageData b = image_data(halves(9102, 16, 16));
  // Two windows show the same picture, one of them twice over; then another.
  paint(image<int>(a));
  paint(image<int>(a).fit(ImageFit::Fill));
  EXPECT_EQ(cache.decodes(), before + 1);
  paint(image<int>(b));
  EXPECT_EQ(cache.decodes(), before + 2);
}

TEST(ImageCacheTest, BudgetEvictsTheLeastRecentlyUsedAndBadPixelsDecodeToNothing) {
  ImageCache cache(2 * 16 * 16 * 4);  // room for two 16 × 16 pictures
  const ImageData a = image_data(halves(1, 16, 16)), b = image_data(halves(2, 16, 16)),
                  c = image_data(halves(3, 16, 16));
  cache.get(a);
  cache.get(b);
  cache.get(a);  // a is now the more recent
  cache.get(c);  // b goes
  EXPECT_EQ(cache.decodes(), 3u);
  cache.get(a);
  // The count did not move, so a was still held: asking for it again had made b the oldest when c
  // needed room.
  EXPECT_EQ(cache.decodes(), 3u);
  cache.get(b);
  EXPECT_EQ(cache.decodes(), 4u);
  EXPECT_LE(cache.bytes(), 2u * 16 * 16 * 4);

  // Claims 17 rows, which need 16 * 17 * 4 = 1088 bytes, while the buffer still has 1024. The new
  // id matters as well: under the old one the cache could answer with the picture it already
  // holds.
  ImageData short_buffer = a;
  short_buffer.id = 4;
  short_buffer.height = 17;
  EXPECT_TRUE(cache.get(short_buffer).isNull());
  ImageData none;
  none.id = 5;
  EXPECT_TRUE(cache.get(none).isNull());
}

}  // namespace
}  // namespace quorvanta::desktop::ui
