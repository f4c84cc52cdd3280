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

  // A change deep in a column reaches the column a layout pass later for
  // each box it goes up through.
  static void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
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

// A column of a scrolled form (`form` px of rows), a 30 px bar and a list of
// 192 px that yields down to 96 px, at the column's height.
El form_beside_list(int form) {
  std::vector<El> rows;
  rows.push_back(space<std::string>(Length::fill(), Length::fixed(static_cast<float>(form))));
  std::vector<El> column_items;
  column_items.push_back(scrollable<std::string>(column<std::string>(std::move(rows))).height(Length::fill()).id("form"));
  column_items.push_back(space<std::string>(Length::fill(), Length::fixed(30)));
  column_items.push_back(container<std::string>(text<std::string>("jobs"))
                             .width(Length::fill())
                             .height(Length::fixed(192))
                             .yields_to(96)
                             .id("list"));
  return column<std::string>(std::move(column_items)).spacing(12).width(Length::fill()).height(Length::fill());
}

TEST_F(WidgetOperationsTest, AYieldingChildGivesUpItsHeightBeforeTheFormBesideIt) {
  struct Case {
    int column_height, form;
    int list, form_shown;
  };
  // Column height less the bar and two spacings: 54 px.
  const Case cases[] = {
      {800, 400, 192, 800 - 54 - 192},  // room for both: the form has more than it needs
      {600, 400, 146, 400},             // the list gives up 46 px, the form is whole
      {500, 400, 96, 500 - 54 - 96},    // the list at its least, the form scrolls
      {300, 400, 96, 300 - 54 - 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column_height);
    host_.resize(320, c.column_height);
    render(form_beside_list(c.form));
    settle();
    EXPECT_EQ(reconciler_.widget_by_id("list")->height(), c.list);
    EXPECT_EQ(reconciler_.widget_by_id("form")->height(), c.form_shown);
  }
  // The form grows after it was laid out: the list makes room again.
  host_.resize(320, 600);
  render(form_beside_list(300));
  settle();
  EXPECT_EQ(reconciler_.widget_by_id("list")->height(), 192);
  render(form_beside_list(420));
  settle();
  EXPECT_EQ(reconciler_.widget_by_id("list")->height(), 126);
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
