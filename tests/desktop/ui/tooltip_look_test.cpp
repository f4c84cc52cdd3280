// Tooltips drawn as the program's card: padding, font, colours and corners
// cut away so no square shows behind them without a compositor.
#include "desktop/ui/tooltip_look.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/ui/widgets.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

class TooltipLookTest : public testing::QtTest {};

QLabel* shown_tip() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel")) return static_cast<QLabel*>(w);
  }
  return nullptr;
}

TEST_F(TooltipLookTest, ATooltipIsARoundedCardOfTheTheme) {
  const TooltipLook look{Color{0.1F, 0.2F, 0.3F, 1}, Color{0.9F, 0.9F, 0.8F, 1}, Color{1, 0, 0, 1}, 12};
  apply_tooltip_look(look);
  apply_tooltip_look(look);  // the same look again changes nothing
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  QToolTip::showText(owner.mapToGlobal(QPoint(20, 20)), "Show on the wheel", &owner);
  QApplication::processEvents();
  QLabel* tip = shown_tip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->margin(), kTooltipPadding);
  EXPECT_EQ(tip->font().pixelSize(), 12);
  EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), to_qcolor(look.text));

  const QImage shot = tip->grab().toImage();
  const int mid = shot.height() / 2;
  ASSERT_GT(shot.width(), 40);
  EXPECT_GT(qRed(shot.pixel(0, mid)), 150);  // the border
  EXPECT_EQ(shot.pixelColor(4, mid).rgb(), to_qcolor(look.background).rgb());
  // The mask takes the rounded corners away and keeps the middle.
  const QRegion mask = tip->mask();
  EXPECT_FALSE(mask.isEmpty());
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(tip->width() - 1, tip->height() - 1)));
  EXPECT_TRUE(mask.contains(QPoint(tip->width() - 1, mid)));  // the right border stays
  EXPECT_TRUE(mask.contains(QPoint(tip->width() / 2, mid)));
  QToolTip::hideText();
}

}  // namespace
}  // namespace quorvanta::desktop::ui
