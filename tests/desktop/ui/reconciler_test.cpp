/*
 * Renders element trees into real Qt widgets and checks what survives the next render. Each render
 * binds the tree's string messages to a handler that appends them to a vector, then lets Qt
 * process its events, so layout is done before a test looks at geometry. Tests hold widget
 * pointers from one render and compare them with what the ids give after the next, which checks
 * identity and not just equal content. Element trees are also searched and mapped without widgets,
 * and stacked layers are clicked through the host's own hit testing.
 */
#include "desktop/ui/reconciler.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<std::string>;

class ReconcilerTest : public testing::QtTest {
 protected:
  ReconcilerTest() : reconciler_(&host_) {
    // The host is sized and shown before the first render, because scroll ranges depend on its
    // size and a child of a hidden window never reports focus.
    host_.resize(320, 200);
    host_.show();
  }

  void render(const El& root) {
    reconciler_.render(bind_messages<std::string>(root, [this](std::string m) { sent_.push_back(std::move(m)); }));
    // Layout requests are posted events. Without this call, positions and scroll ranges read after
    // a render could still be those from before it.
    QApplication::processEvents();
  }

  // A form: a heading that changes with `label`, a text field, a button.
  El form(std::string label, std::string value) {
    // Two forms have the same kinds of children in the same order and differ only in the heading's
    // text and the field's value, so a second render has a widget to reuse for each element.
    std::vector<El> items;
    items.push_back(text<std::string>(std::move(label)).id("heading"));
    items.push_back(text_input<std::string>("Name", std::move(value),
                                            [](std::string t) { return "typed:" + t; })
                        .id("name"));
    items.push_back(button<std::string>(text<std::string>("Save"), std::string("save")).id("save"));
    return column<std::string>(std::move(items));
  }

  // The order matters: the reconciler is given the host's address, so the host is constructed
  // before it and destroyed after it.
  QWidget host_;
  Reconciler reconciler_;
  std::vector<std::string> sent_;
};

TEST_F(ReconcilerTest, FocusAndCursorSurviveARerender) {
  render(form("Edit", ""));
  auto* field = qobject_cast<QLineEdit*>(reconciler_.widget_by_id("name"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, "abc");
  EXPECT_EQ(sent_.back(), "typed:abc");
  // Position 1 is neither the start nor the end of "abc". A new field, or setting the text again,
  // which in Qt puts the cursor at the end, would therefore fail the cursor check below.
  field->setCursorPosition(1);

  render(form("Edit · changed", "abc"));
  EXPECT_EQ(reconciler_.widget_by_id("name"), field);
  // This covers the heading and the button too, and backs up the pointer check, since a new widget
  // could be allocated at a freed one's address.
  EXPECT_EQ(reconciler_.created_last_render(), 0);
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->cursorPosition(), 1);
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(ReconcilerTest, ScrollOffsetSurvivesARerender) {
  // Rows are keyed by index, so going from 100 to 101 rows keeps the first hundred keys and adds
  // one at the end.
  auto list = [](int rows) {
    std::vector<El> items;
    for (int i = 0; i < rows; ++i) items.push_back(text<std::string>("Row " + std::to_string(i)).key(std::to_string(i)));
    return scrollable<std::string>(column<std::string>(std::move(items))).id("list");
  };
  render(list(100));
  auto* area = dynamic_cast<QScrollArea*>(reconciler_.widget_by_id("list"));
  ASSERT_NE(area, nullptr);
  // setValue clamps to the maximum, so the range must exceed 300 for the offset below to be the
  // one really set.
  ASSERT_GT(area->verticalScrollBar()->maximum(), 300);
  area->verticalScrollBar()->setValue(300);

  render(list(101));
  EXPECT_EQ(reconciler_.widget_by_id("list"), area);
  EXPECT_EQ(area->verticalScrollBar()->value(), 300);
}

TEST_F(ReconcilerTest, KeyedChildrenKeepTheirWidgetsWhenReordered) {
  auto rows = [](std::vector<std::string> keys) {
    std::vector<El> items;
    for (const std::string& k : keys) items.push_back(text<std::string>(k).key(k).id("row-" + k));
    return column<std::string>(std::move(items));
  };
  render(rows({"a", "b", "c"}));
  QWidget* a = reconciler_.widget_by_id("row-a");
  QWidget* c = reconciler_.widget_by_id("row-c");
  // One render both drops "b" and swaps the other two, so matching by position would pair the
  // wrong rows.
  render(rows({"c", "a"}));
  EXPECT_EQ(reconciler_.widget_by_id("row-a"), a);
  EXPECT_EQ(reconciler_.widget_by_id("row-c"), c);
  EXPECT_EQ(reconciler_.widget_by_id("row-b"), nullptr);
  EXPECT_EQ(reconciler_.created_last_render(), 0);
  // Reused widgets must also be laid out in the new order. The two y values can be compared
  // because both rows are children of one column.
  EXPECT_LT(c->y(), a->y());
}

// The id and the place in the column stay the same and only the kind changes from text to input,
// so neither is enough to keep a widget. The old pointer is only compared, not followed.
TEST_F(ReconcilerTest, AnotherKindReplacesTheWidget) {
  std::vector<El> first;
  first.push_back(text<std::string>("x").id("slot"));
  render(column<std::string>(std::move(first)));
  QWidget* before = reconciler_.widget_by_id("slot");
  std::vector<El> second;
  second.push_back(text_input<std::string>("", "x", [](std::string t) { return t; }).id("slot"));
  render(column<std::string>(std::move(second)));
  EXPECT_NE(reconciler_.widget_by_id("slot"), before);
  EXPECT_NE(qobject_cast<QLineEdit*>(reconciler_.widget_by_id("slot")), nullptr);
}

// A subtree whose fingerprint is unchanged keeps its widgets as they were
// (the text given with the same fingerprint is not applied); a changed or
// absent fingerprint reconciles as always.
TEST_F(ReconcilerTest, AnUnchangedFingerprintKeepsTheMountedSubtree) {
  // Each pair is a field's text and its row's fingerprint, where 0 means none. The fingerprint
  // sits on the container and the text on a field inside it, so a skipped subtree shows as old
  // text.
  auto rows = [](std::vector<std::pair<std::string, std::uint64_t>> shown) {
    std::vector<El> items;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      std::vector<El> inner;
      inner.push_back(text_input<std::string>("", shown[i].first, [](std::string t) { return t; })
                          .id("field-" + std::to_string(i)));
      items.push_back(container<std::string>(column<std::string>(std::move(inner)))
                          .id("row-" + std::to_string(i))
                          .memo(shown[i].second));
    }
    return column<std::string>(std::move(items));
  };
  auto text_of = [&](int i) {
    return qobject_cast<QLineEdit*>(reconciler_.widget_by_id("field-" + std::to_string(i)))->text().toStdString();
  };
  render(rows({{"a", 1}, {"b", 2}, {"c", 0}}));
  QWidget* first = reconciler_.widget_by_id("field-0");
  // All three texts change, but the fingerprints go 1 to 1, 2 to 3 and 0 to 0. Only the first row
  // is skipped; two zeros don't count as a match.
  render(rows({{"a changed", 1}, {"b changed", 3}, {"c changed", 0}}));
  EXPECT_EQ(text_of(0), "a") << "same fingerprint: kept as mounted";
  EXPECT_EQ(reconciler_.widget_by_id("field-0"), first);
  EXPECT_EQ(text_of(1), "b changed");
  EXPECT_EQ(text_of(2), "c changed") << "no fingerprint: always reconciled";
  EXPECT_EQ(reconciler_.created_last_render(), 0);
}

TEST_F(ReconcilerTest, ButtonSendsItsMessageAndDisabledDoesNot) {
  render(form("Edit", ""));
  QWidget* save = reconciler_.widget_by_id("save");
  QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
  EXPECT_EQ(sent_, std::vector<std::string>{"save"});

  std::vector<El> items;
  // A button given no message is a disabled one, so the second click must leave the count at 1.
  items.push_back(button<std::string>(text<std::string>("Save"), std::nullopt).id("save"));
  render(column<std::string>(std::move(items)));
  QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
  EXPECT_EQ(sent_.size(), 1u);
}

TEST(ElementTest, ViewsAreQueriedByIdAndMapped) {
  const El tree = column<std::string>([] {
    std::vector<El> items;
    items.push_back(button<std::string>(text<std::string>("Go"), std::string("go")).id("go"));
    return items;
  }());
  const El* go = tree.find("go");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->on_press, "go");
  EXPECT_TRUE(go->props.enabled);
  // Mapping gives a tree of another message type with the ids kept. "go" has two characters, so
  // its message becomes 2.
  const Element<int> mapped = tree.map([](std::string s) { return static_cast<int>(s.size()); });
  EXPECT_EQ(mapped.find("go")->on_press, 2);
}

}  // namespace
}  // namespace quorvanta::desktop::ui

namespace quorvanta::desktop::ui {
namespace {

// Adds nothing to its base but a suite name; each test makes its own host because the sizes
// differ.
class StackTest : public testing::QtTest {};

// A stack draws its layers in order: a click in the middle reaches the last
// layer (an overlay), not the one below it.
TEST_F(StackTest, TheLastLayerIsOnTop) {
  QWidget host;
  host.resize(200, 100);
  host.show();
  Reconciler reconciler(&host);
  std::vector<std::string> sent;
  std::vector<El> layers;
  // Both buttons fill the host, so each point lies in both and only the layer order decides which
  // one is hit.
  layers.push_back(button<std::string>(text<std::string>("Below"), std::string("below"))
                       .id("below")
                       .width(Length::fill())
                       .height(Length::fill()));
  layers.push_back(button<std::string>(text<std::string>("Above"), std::string("above"))
                       .id("above")
                       .width(Length::fill())
                       .height(Length::fill()));
  reconciler.render(bind_messages<std::string>(stack<std::string>(std::move(layers)).width(Length::fill()).height(Length::fill()),
                                               [&](std::string m) { sent.push_back(std::move(m)); }));
  QApplication::processEvents();
  QWidget* above = reconciler.widget_by_id("above");
  ASSERT_NE(above, nullptr);
  // The click goes to whatever the host finds at its centre, not to the `above` pointer, so a
  // wrong order would send "below".
  QTest::mouseClick(host.childAt(100, 50), Qt::LeftButton);
  EXPECT_EQ(sent, std::vector<std::string>{"above"});
}

// A pass-through overlay takes presses only on its children: elsewhere they
// reach the layer below (a field placed over a canvas).
TEST_F(StackTest, APassThroughLayerLetsPressesBelowIt) {
  QWidget host;
  host.resize(320, 200);
  host.show();
  Reconciler reconciler(&host);
  std::vector<std::string> sent;
  std::vector<El> layers;
  layers.push_back(button<std::string>(text<std::string>("Below"), std::string("below"))
                       .id("below")
                       .width(Length::fill())
                       .height(Length::fill()));
  // The padding puts the 60 by 30 button at x 150 to 210 and y 100 to 130. Of the three points
  // below only (170, 110) falls inside it; the other two hit the overlay's empty area.
  layers.push_back(container<std::string>(button<std::string>(text<std::string>("Over"), std::string("over"))
                                              .id("over")
                                              .width(Length::fixed(60))
                                              .height(Length::fixed(30)))
                       .padding(Padding{100, 0, 0, 150})
                       .width(Length::fill())
                       .height(Length::fill())
                       .pass_through(true));
  reconciler.render(bind_messages<std::string>(stack<std::string>(std::move(layers)).width(Length::fill()).height(Length::fill()),
                                               [&](std::string m) { sent.push_back(std::move(m)); }));
  QApplication::processEvents();
  for (const QPoint p : {QPoint(20, 20), QPoint(170, 110), QPoint(300, 190)}) {
    QWidget* target = host.childAt(p);
    ASSERT_NE(target, nullptr);
    // QTest takes positions relative to the widget it is given, so the host's point is translated
    // first.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, p));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"below", "over", "below"}));
}

}  // namespace
}  // namespace quorvanta::desktop::ui
