/*
 * Checks how slider values are rounded, then drives a real slider and switch with mouse and keys.
 * The widgets' callbacks build strings that are collected in the order they are sent, so a test
 * can compare a whole gesture at once. The widgets are not re-rendered by their own messages: a
 * test renders the new value itself, which separates what a widget holds from what the state says.
 */
#include <QApplication>
#include <QTest>

#include "desktop/ui/reconciler.h"
#include "desktop/ui/slider_widgets.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<std::string>;

TEST(SnapToStepTest, ValuesKeepToTheGridAndTheRange) {
  struct Case {
    double value, min, max, step, expected;
  };
  // Values go to the nearest step and stay in range: 0.38 / 0.25 is 1.52, which rounds to 2 steps,
  // or 0.5. With step 3, 9.9 gives 9 although the maximum 10 is nearer, since 10 is off the grid.
  // Step 0 means no grid, and a NaN becomes the minimum.
  const Case cases[] = {
      {0.26, 0, 1, 0.25, 0.25}, {0.38, 0, 1, 0.25, 0.5},  {-3, 0, 1, 0.25, 0},
      {7, 0, 1, 0.25, 1},       {9.9, 0, 10, 3, 9},       {0.123, 0, 1, 0, 0.123},
      {5, 2, 2, 1, 2},          {std::nan(""), 1, 3, 0, 1}, {13, 10, 20, 5, 15},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(snap_to_step(c.value, c.min, c.max, c.step), c.expected)
        << c.value << " in [" << c.min << ", " << c.max << "] step " << c.step;
  }
}

class SliderTest : public testing::QtTest {
 protected:
  SliderTest() : reconciler_(&host_) {
    host_.resize(300, 100);
    host_.show();
  }
  void render(const El& root) {
    reconciler_.render(bind_messages<std::string>(root, [this](std::string m) { sent_.push_back(std::move(m)); }));
    QApplication::processEvents();
  }
  El slider_view(double value) {
    std::vector<El> items;
    items.push_back(slider<std::string>(0, 100, value, [](double v) { return "change:" + std::to_string(static_cast<int>(v)); })
                        .step(10)
                        .on_slide(std::string("press"), std::string("release"))
                        .width(Length::fixed(216))
                        .height(Length::fixed(20))
                        .slider_style([](ButtonStatus status) {
                          SliderStyle s;
                          // The radius insets the rail by 8 px at both ends, so the 216 px width
                          // leaves 200 px for 100 units.
                          s.handle_radius = 8;
                          s.handle = status == ButtonStatus::Pressed ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1};
                          return s;
                        })
                        .id("amount"));
    items.push_back(toggle<std::string>("Sounds", false, [](bool on) { return on ? "on" : "off"; }).id("sounds"));
    return column<std::string>(std::move(items));
  }

  // Declared first so that it is destroyed last: the widgets' handlers append to it and must not
  // outlive it.
  std::vector<std::string> sent_;
  QWidget host_;
  Reconciler reconciler_;
};

TEST_F(SliderTest, ADragSendsPressChangesAndReleaseInOrderOnTheStep) {
  render(slider_view(0));
  QWidget* w = reconciler_.widget_by_id("amount");
  ASSERT_NE(w, nullptr);
  // The rail runs from x = 8 to x = 208: 2 px per unit.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(8 + 43, 10));  // 21.5 -> 20
  QTest::mouseMove(w, QPoint(8 + 47, 10));                       // 23.5 -> 20, no change
  QTest::mouseMove(w, QPoint(8 + 130, 10));                      // 65 -> 70
  // The picture is taken before the release, because the handle is red only while the status is
  // Pressed.
  QImage dragged(w->size(), QImage::Format_ARGB32);
  w->render(&dragged);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(8 + 130, 10));
  EXPECT_EQ(sent_, (std::vector<std::string>{"press", "change:20", "change:70", "release"}));
  // The style follows the state: the handle is red while dragged.
  EXPECT_EQ(dragged.pixelColor(8 + 140, 10), QColor(255, 0, 0));

  // A key step is a whole adjustment; a re-render from the state keeps the value.
  sent_.clear();
  render(slider_view(70));
  w->setFocus();
  QTest::keyClick(w, Qt::Key_Right);
  QTest::keyClick(w, Qt::Key_End);
  // No render comes between the keys, so this one is judged against the 100 that the widget itself
  // now holds.
  QTest::keyClick(w, Qt::Key_End);  // already there: nothing
  EXPECT_EQ(sent_, (std::vector<std::string>{"press", "change:80", "release", "press", "change:100", "release"}));
}

TEST_F(SliderTest, ASliderCanLeaveItsKeysToTheWindow) {
  std::vector<El> items;
  items.push_back(slider<std::string>(0, 10, 5, [](double) { return std::string("change"); }).own_keys(false).id("s"));
  render(column<std::string>(std::move(items)));
  QWidget* w = reconciler_.widget_by_id("s");
  w->setFocus();
  QTest::keyClick(w, Qt::Key_Right);
  EXPECT_TRUE(sent_.empty());
  // Giving up the keys leaves the mouse working. Without on_slide, a click at the right edge sends
  // the change alone, with no press or release around it.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 1, w->height() / 2));
  EXPECT_EQ(sent_, std::vector<std::string>{"change"});
}

TEST_F(SliderTest, ToggleSendsTheNewStateOnClickAndSpace) {
  render(slider_view(0));
  QWidget* t = reconciler_.widget_by_id("sounds");
  ASSERT_NE(t, nullptr);
  QTest::mouseClick(t, Qt::LeftButton, {}, t->rect().center());
  t->setFocus();
  QTest::keyClick(t, Qt::Key_Space);
  EXPECT_EQ(sent_, (std::vector<std::string>{"on", "on"}));  // the state says off until the update
  // After the update the switch shows on; the next flip sends off.
  std::vector<El> items;
  items.push_back(toggle<std::string>("Sounds", true, [](bool on) { return on ? "on" : "off"; }).id("sounds"));
  render(column<std::string>(std::move(items)));
  // The switch moved from second child to only child and must still be the same widget, as `t`
  // gets the next key.
  EXPECT_EQ(reconciler_.widget_by_id("sounds"), t);
  QTest::keyClick(t, Qt::Key_Space);
  EXPECT_EQ(sent_.back(), "off");
}

}  // namespace
}  // namespace quorvanta::desktop::ui
