// A transparent window without a compositing manager takes the shape of
// what it draws; with one it keeps no shape at all.
#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/ui/host_window.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

class WindowShapeTest : public testing::QtTest {
 protected:
  void TearDown() override { set_compositing_probe({}); }
};

// A disc of 80 px across in a 100 × 100 window, with a faint halo around
// it (as the wheel's shadow) that must stay outside the shape.
class Disc final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QPointF(50, 50), 49, 49);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QPointF(50, 50), 40, 40);
  }
};

std::unique_ptr<HostWindow> shown_disc_window() {
  WindowSettings settings;
  settings.width = 100;
  settings.height = 100;
  settings.transparent = true;
  settings.resizable = false;
  auto host = std::make_unique<HostWindow>(WindowId::unique(), settings, [](RuntimeEvent) {});
  auto* disc = new Disc(host.get());
  disc->setGeometry(0, 0, 100, 100);
  host->show();
  QTest::qWait(20);
  return host;
}

TEST_F(WindowShapeTest, WithoutACompositorTheWindowIsShapedLikeItsDisc) {
  set_compositing_probe([] { return false; });
  const auto host = shown_disc_window();
  const QRegion shape = host->mask();
  ASSERT_FALSE(shape.isEmpty());
  EXPECT_TRUE(shape.contains(QPoint(50, 50)));
  EXPECT_TRUE(shape.contains(QPoint(50, 12)));   // inside the disc's edge
  EXPECT_FALSE(shape.contains(QPoint(50, 5)));   // the faint halo
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(99, 99)));
}

// A disc whose radius can change, counting how often it is drawn.
class CountedDisc final : public QWidget {
 public:
  using QWidget::QWidget;
  double radius = 40;
  int drawn = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++drawn;
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QPointF(50, 50), radius, radius);
  }
};

// The wheel is shaped while hidden no more: drawing it for its shape held
// up the thread that was about to show it. It takes the shape of what it
// draws when it is shown again.
TEST_F(WindowShapeTest, AHiddenWindowIsShapedWhenShownAgainNotWhileHidden) {
  set_compositing_probe([] { return false; });
  WindowSettings settings;
  settings.width = 100;
  settings.height = 100;
  settings.transparent = true;
  settings.resizable = false;
  HostWindow host(WindowId::unique(), settings, [](RuntimeEvent) {});
  auto* disc = new CountedDisc(&host);
  disc->setGeometry(0, 0, 100, 100);
  host.show();
  QTest::qWait(20);
  ASSERT_TRUE(host.mask().contains(QPoint(50, 12)));

  host.hide();
  disc->radius = 20;
  const int drawn = disc->drawn;
  host.content_changed();
  QTest::qWait(20);
  EXPECT_EQ(disc->drawn, drawn);

  host.show();
  QTest::qWait(20);
  EXPECT_TRUE(host.mask().contains(QPoint(50, 50)));
  EXPECT_FALSE(host.mask().contains(QPoint(50, 12)));  // the old, larger disc
}

TEST_F(WindowShapeTest, WithACompositorOrNoProbeTheWindowKeepsNoShape) {
  set_compositing_probe([] { return true; });
  EXPECT_TRUE(shown_disc_window()->mask().isEmpty());
  set_compositing_probe({});
  EXPECT_TRUE(shown_disc_window()->mask().isEmpty());
}

}  // namespace
}  // namespace quorvanta::desktop::ui
