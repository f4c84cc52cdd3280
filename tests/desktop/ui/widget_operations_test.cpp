// Widget operations and the two-state disclosure on real widgets.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "desktop/ui/operations.h"
#include "desktop/ui/reconciler.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<std::string>;

class WidgetOperationsTest : public testing::QtTest {
 protected:
  WidgetOperationsTest() : reconciler_(&host_) {
    host_.resize(320, 200);
    host_.show();
  }
  void render(const El& root) {
    reconciler_.render(bind_messages<std::string>(root, [this](std::string m) { sent_.push_back(std::move(m)); }));
    QApplication::processEvents();
  }

  QWidget host_;
  Reconciler reconciler_;
  std::vector<std::string> sent_;
};

TEST_F(WidgetOperationsTest, ResultsScrollFindsTheRowInContentCoordinates) {
  std::vector<El> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(container<std::string>(text<std::string>("Row " + std::to_string(i)))
                       .height(Length::fixed(30))
                       .id("hud-result-JobId(" + std::to_string(i) + ")"));
  }
  render(scrollable<std::string>(column<std::string>(std::move(rows))).id("hud-results"));
  auto* area = dynamic_cast<QScrollArea*>(reconciler_.widget_by_id("hud-results"));
  ASSERT_NE(area, nullptr);
  area->verticalScrollBar()->setValue(100);  // scrolled: bounds must not move

  ResultsScrollOperation<std::string> op("hud-result-JobId(20)");
  reconciler_.operate(op);
  const auto outcome = op.finish();
  ASSERT_TRUE(outcome.scroll);
  EXPECT_EQ(outcome.scroll->y, 600);

  ResultsScrollOperation<std::string> missing("hud-result-JobId(99)");
  reconciler_.operate(missing);
  EXPECT_FALSE(missing.finish().scroll);
}

TEST_F(WidgetOperationsTest, AScrolledColumnTallerThanItsViewScrollsInsteadOfSquashingItsRows) {
  // Sliders and lines whose natural height is well past the 100 px view.
  std::vector<El> rows;
  for (int i = 0; i < 8; ++i) {
    rows.push_back(text<std::string>("Quality " + std::to_string(i)));
    rows.push_back(slider<std::string>(0, 100, 50, [](double) { return std::string("moved"); }).id("slider-" + std::to_string(i)));
  }
  render(scrollable<std::string>(column<std::string>(std::move(rows)).spacing(8)).height(Length::fixed(100)).id("page"));
  auto* area = dynamic_cast<QScrollArea*>(reconciler_.widget_by_id("page"));
  ASSERT_NE(area, nullptr);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  for (int i = 0; i < 8; ++i) {
    const QWidget* slider = reconciler_.widget_by_id("slider-" + std::to_string(i));
    ASSERT_NE(slider, nullptr);
    EXPECT_GE(slider->height(), slider->sizeHint().height()) << i;
  }
  // The bar's handle takes the window's control tone, and a new look's tone
  // once the window's palette changes.
  QPalette pal = host_.palette();
  pal.setColor(QPalette::Button, QColor("#123456"));
  host_.setPalette(pal);
  QApplication::processEvents();
  EXPECT_TRUE(area->verticalScrollBar()->styleSheet().contains("#123456")) << area->verticalScrollBar()->styleSheet().toStdString();
}

TEST_F(WidgetOperationsTest, FocusCheckSeesTheFocusedButton) {
  std::vector<El> items;
  items.push_back(button<std::string>(text<std::string>("A"), std::string("a")).id("a"));
  items.push_back(button<std::string>(text<std::string>("B"), std::string("b")).id("b"));
  render(column<std::string>(std::move(items)));
  host_.activateWindow();
  reconciler_.widget_by_id("b")->setFocus();
  QApplication::processEvents();
  FocusedCandidateOperation<std::string> op({"a", "b"}, [](std::optional<std::string> id) { return id.value_or(""); });
  reconciler_.operate(op);
  EXPECT_EQ(op.finish().message, "b");
}

TEST_F(WidgetOperationsTest, DisclosureFlipsOnItsChildsMessageAndKeepsItAcrossRenders) {
  auto page = [](std::string note) {
    std::vector<El> collapsed;
    collapsed.push_back(text<std::string>(note).id("first"));
    collapsed.push_back(button<std::string>(text<std::string>("2 more notes"), std::string("more")).id("more"));
    std::vector<El> expanded;
    expanded.push_back(text<std::string>("all notes").id("all"));
    expanded.push_back(button<std::string>(text<std::string>("Show fewer notes"), std::string("fewer")).id("fewer"));
    return disclosure<std::string>(column<std::string>(std::move(collapsed)), column<std::string>(std::move(expanded)))
        .key("job-1");
  };
  render(page("one"));
  EXPECT_TRUE(reconciler_.widget_by_id("more")->isVisible());
  EXPECT_FALSE(reconciler_.widget_by_id("fewer")->isVisible());

  QWidget* more = reconciler_.widget_by_id("more");
  QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
  QApplication::processEvents();
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(reconciler_.widget_by_id("fewer")->isVisible());

  render(page("one, again"));
  EXPECT_TRUE(reconciler_.widget_by_id("fewer")->isVisible());
  EXPECT_FALSE(reconciler_.widget_by_id("more")->isVisible());
}

}  // namespace
}  // namespace quorvanta::desktop::ui
