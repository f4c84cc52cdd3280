/*
 * Checks a list that builds and mounts only the rows its view needs, using 20 px rows in a 200 px
 * host. Scrolling goes through the real scroll bar, after which events are processed so that the
 * new rows exist before they are looked up. Row numbers in the checks follow from the offset
 * divided by the row height. Focus is the exception to the window of visible rows: a focused row
 * stays mounted wherever the list is scrolled.
 */
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "desktop/ui/reconciler.h"
#include "desktop/ui/virtual_list.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<std::string>;

class VirtualListTest : public testing::QtTest {
 protected:
  VirtualListTest() : reconciler_(&host_) {
    host_.resize(300, 200);
    host_.show();
  }
  // `count` rows of 20 px, each a label and a field, keyed by index.
  void render(std::size_t count) {
    auto row = [](std::size_t i) {
      std::vector<El> items;
      items.push_back(text<std::string>("Row " + std::to_string(i)).id("label-" + std::to_string(i)));
      items.push_back(text_input<std::string>("", "value", [](std::string t) { return "typed:" + t; })
                          .id("field-" + std::to_string(i)));
      return row_of(std::move(items)).key("row-" + std::to_string(i));
    };
    reconciler_.render(bind_messages<std::string>(
        virtual_list<std::string>(count, 20, row, [](double y) { return "scroll:" + std::to_string(static_cast<int>(y)); })
            .id("list"),
        [this](std::string m) { sent_.push_back(std::move(m)); }));
    QApplication::processEvents();
  }
  static El row_of(std::vector<El> items) { return ui::row<std::string>(std::move(items)); }
  // Null when the id is not mounted or belongs to another type of widget.
  VirtualListWidget* list() { return dynamic_cast<VirtualListWidget*>(reconciler_.widget_by_id("list")); }
  void scroll_to(int y) {
    list()->verticalScrollBar()->setValue(y);
    QApplication::processEvents();
  }

  std::vector<std::string> sent_;
  QWidget host_;
  Reconciler reconciler_;
};

TEST_F(VirtualListTest, OnlyTheVisibleRowsAreBuiltAndMounted) {
  render(10000);
  ASSERT_NE(list(), nullptr);
  // 200 px of view over 20 px rows: ten rows.
  EXPECT_EQ(list()->mounted_rows(), 10u);
  EXPECT_NE(reconciler_.widget_by_id("field-9"), nullptr);
  EXPECT_EQ(reconciler_.widget_by_id("field-10"), nullptr);
  EXPECT_EQ(list()->verticalScrollBar()->maximum(), 10000 * 20 - 200);

  // (A focused row would stay mounted; see below.)
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  // Row 250 starts at 5000 and the view ends at 5210, so row 260 is half visible too and eleven
  // rows are needed instead of ten.
  scroll_to(5010);  // row 250 half out at the top
  EXPECT_EQ(sent_.back(), "scroll:5010");
  EXPECT_EQ(reconciler_.widget_by_id("field-0"), nullptr);
  EXPECT_NE(reconciler_.widget_by_id("field-250"), nullptr);
  EXPECT_NE(reconciler_.widget_by_id("field-260"), nullptr);
  EXPECT_EQ(list()->mounted_rows(), 11u);
  // The label's parent is the row's widget. Its top at 5000 less the offset of 5010 gives -10 in
  // the viewport.
  EXPECT_EQ(reconciler_.widget_by_id("label-250")->parentWidget()->mapTo(list()->viewport(), QPoint(0, 0)).y(), -10);

  // Fewer rows than the view: all of them, nothing to scroll.
  render(3);
  EXPECT_EQ(list()->mounted_rows(), 3u);
  EXPECT_EQ(list()->verticalScrollBar()->maximum(), 0);
}

TEST_F(VirtualListTest, KeyedRowsKeepTheirWidgetsFocusAndCursorAcrossAScroll) {
  render(10000);
  auto* field = qobject_cast<QLineEdit*>(reconciler_.widget_by_id("field-5"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->setCursorPosition(2);
  // Row 5 moves from y 100 to y 60, so it remains in view and has no reason to be rebuilt.
  scroll_to(40);  // two rows
  EXPECT_EQ(reconciler_.widget_by_id("field-5"), field);
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->cursorPosition(), 2);

  // Scrolled far away, the focused row stays mounted out of sight.
  scroll_to(100000);
  EXPECT_EQ(reconciler_.widget_by_id("field-5"), field);
  EXPECT_TRUE(field->hasFocus());
  scroll_to(0);
  EXPECT_EQ(reconciler_.widget_by_id("field-5"), field);
  EXPECT_EQ(field->cursorPosition(), 2);
  // A re-render with new data keeps them too.
  render(10000);
  EXPECT_EQ(reconciler_.widget_by_id("field-5"), field);
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(VirtualListTest, AScrollOperationMovesTheListAndIsReported) {
  render(10000);
  // What the runtime's scroll task does with the list's id.
  auto* area = dynamic_cast<QAbstractScrollArea*>(reconciler_.widget_by_id("list"));
  ASSERT_NE(area, nullptr);
  // The list is reached as a plain scroll area, yet the move is still reported and rows are still
  // mounted: 2000 / 20 puts row 100 at the top.
  area->verticalScrollBar()->setValue(2000);
  QApplication::processEvents();
  EXPECT_EQ(sent_.back(), "scroll:2000");
  EXPECT_NE(reconciler_.widget_by_id("field-100"), nullptr);
}

TEST_F(VirtualListTest, TabGoesThroughTheRowsInOrderAfterAScroll) {
  std::vector<El> items;
  items.push_back(button<std::string>(text<std::string>("Before"), std::string("before")).id("before"));
  items.push_back(virtual_list<std::string>(1000, 20, [](std::size_t i) {
                    return button<std::string>(text<std::string>("Row"), "row").id("b-" + std::to_string(i))
                        .key(std::to_string(i));
                  }).id("list"));
  items.push_back(button<std::string>(text<std::string>("After"), std::string("after")).id("after"));
  reconciler_.render(bind_messages<std::string>(column<std::string>(std::move(items)), [](std::string) {}));
  // A widget reports focus only in the active window, so the host is activated before the walk.
  host_.activateWindow();
  QApplication::setActiveWindow(&host_);
  QApplication::processEvents();
  // Qt's tab order follows creation by default. The row mounted here is newer than the "After"
  // button, so it would come behind it unless the list puts it in its place.
  scroll_to(20);  // row 0 leaves, a new last row is mounted
  auto focused_id = [&]() -> std::string {
    for (const char* id : {"before", "after"}) {
      if (reconciler_.widget_by_id(id)->hasFocus()) return id;
    }
    // Twenty ids are enough: a 200 px host shows at most eleven rows of 20 px, and the list has
    // moved by only one. Ids that are not mounted give null and are passed over.
    for (int i = 0; i < 20; ++i) {
      QWidget* w = reconciler_.widget_by_id("b-" + std::to_string(i));
      if (w && w->hasFocus()) return "b-" + std::to_string(i);
    }
    return "";
  };
  reconciler_.widget_by_id("before")->setFocus();
  std::vector<std::string> walk{focused_id()};
  const int rows = static_cast<int>(list()->mounted_rows());
  // One Tab for each mounted row and one more to leave the list for "After".
  for (int i = 0; i < rows + 1; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walk.push_back(focused_id());
  }
  std::vector<std::string> expected{"before"};
  // Starts at 1 because row 0 was scrolled out of the view.
  for (int i = 1; i <= rows; ++i) expected.push_back("b-" + std::to_string(i));
  expected.push_back("after");
  EXPECT_EQ(walk, expected);
}

}  // namespace
}  // namespace quorvanta::desktop::ui
