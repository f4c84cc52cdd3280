/*
 * Checks where the keyboard focus goes and who acts on Tab, Enter and Space, in windows that leave
 * Tab to the toolkit and in windows whose program handles it. A test opens a window in one of
 * these modes, renders a column of buttons, gives one the focus where it needs to, and sends keys
 * to the focused widget. Where the program's side matters, a KeyWatcher installed on the
 * application records the key presses, so the tests compare what the program was told with where
 * the focus went and which buttons fired.
 */
#include <QApplication>
#include <QTest>

#include "desktop/ui/host_window.h"
#include "desktop/ui/reconciler.h"
#include "qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

using El = Element<std::string>;

// The id serves as label, message and widget id at once, so a message received names the button
// that was pressed.
El buttons(const std::vector<std::string>& ids) {
  std::vector<El> items;
  for (const std::string& id : ids) items.push_back(button<std::string>(text<std::string>(id), id).id(id));
  return column<std::string>(std::move(items));
}

class FocusChainTest : public testing::QtTest {
 protected:
  // May be called again within a test: it replaces both window and reconciler, so widgets from an
  // earlier call must not be used afterwards. Nothing is mounted until the next render.
  void open(bool program_handles_tab) {
    WindowSettings settings;
    settings.width = 200;
    settings.height = 200;
    settings.program_handles_tab = program_handles_tab;
    host_ = std::make_unique<HostWindow>(WindowId::unique(), settings, [](RuntimeEvent) {});
    reconciler_ = std::make_unique<Reconciler>(host_.get());
    host_->show();
    QApplication::setActiveWindow(host_.get());
  }
  void render(const El& root) {
    reconciler_->render(bind_messages<std::string>(root, [](std::string) {}));
    QApplication::processEvents();
  }
  // Knows only the ids a, b and c. An empty string means none of them has the focus, though
  // another widget might.
  std::string focused() const {
    for (const char* id : {"a", "b", "c"}) {
      if (QWidget* w = reconciler_->widget_by_id(id); w && w->hasFocus()) return id;
    }
    return "";
  }
  // Returns steps + 1 entries, the first being the focus before any key is sent. Some widget must
  // hold the focus, since the keys go to it. Going backwards sends Backtab with Shift, the form in
  // which Qt delivers Shift+Tab.
  std::vector<std::string> tab_walk(int steps, bool backwards = false) {
    std::vector<std::string> seen{focused()};
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                      backwards ? Qt::ShiftModifier : Qt::NoModifier);
      seen.push_back(focused());
    }
    return seen;
  }

  std::unique_ptr<HostWindow> host_;
  std::unique_ptr<Reconciler> reconciler_;
};

TEST_F(FocusChainTest, TabFollowsTheTreeOrderAfterAnInsertedButton) {
  open(false);
  render(buttons({"a", "c"}));
  // Here b is created after c, and Qt's own tab chain follows creation order, which would give a,
  // c, b. The walk passes only if the chain is put back into tree order.
  render(buttons({"a", "b", "c"}));
  reconciler_->widget_by_id("a")->setFocus();
  EXPECT_EQ(tab_walk(2), (std::vector<std::string>{"a", "b", "c"}));
  // Continues from c, where the forward walk ended.
  EXPECT_EQ(tab_walk(2, true), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(FocusChainTest, AProgramThatHandlesTabGetsTheKeysAndTheFocusStays) {
  std::vector<KeyPress> keys;
  KeyWatcher watcher([&](RuntimeEvent e) {
    if (auto* k = std::get_if<KeyPress>(&e)) keys.push_back(*k);
  });
  // On the application the filter sees keys for any widget, so one watcher serves both windows
  // opened in the loop.
  qApp->installEventFilter(&watcher);
  struct Case {
    bool program_handles_tab;
    std::vector<std::string> walk;
  };
  for (const Case& c : {Case{true, {"a", "a", "a"}}, Case{false, {"a", "b", "a"}}}) {
    keys.clear();
    open(c.program_handles_tab);
    render(buttons({"a", "b"}));
    reconciler_->widget_by_id("a")->setFocus();
    std::vector<std::string> walk = tab_walk(1);
    // Only the last entry is added, because the first repeats where the forward step ended. With
    // toolkit focus this gives a, b, then a again.
    walk.push_back(tab_walk(1, true).back());
    EXPECT_EQ(walk, c.walk) << c.program_handles_tab;
    // Both presses are reported in both modes, so the program hears of Tab even when the toolkit
    // moves the focus with it.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, Key::of(Key::Named::Tab));
    EXPECT_EQ(keys[0].modifiers, 0u);
    // Qt's Backtab reaches the program as Tab with Shift, so a program needs to know only one Tab
    // key.
    EXPECT_EQ(keys[1].key, Key::of(Key::Named::Tab));
    EXPECT_EQ(keys[1].modifiers, static_cast<std::uint32_t>(kShift));
  }
  qApp->removeEventFilter(&watcher);
}

// Enter or Space on a focused button presses it, and the key reaches the
// program as taken, so the program does not act on it as well.
TEST_F(FocusChainTest, EnterOrSpaceOnAFocusedButtonActsOnce) {
  std::vector<KeyPress> keys;
  KeyWatcher watcher([&](RuntimeEvent e) {
    if (auto* k = std::get_if<KeyPress>(&e)) keys.push_back(*k);
  });
  qApp->installEventFilter(&watcher);
  for (const bool program_handles_tab : {true, false}) {
    SCOPED_TRACE(program_handles_tab ? "program keeps the focus" : "toolkit focus");
    std::vector<std::string> pressed;
    keys.clear();
    open(program_handles_tab);
    reconciler_->render(bind_messages<std::string>(buttons({"a", "b"}), [&](std::string m) { pressed.push_back(m); }));
    QApplication::processEvents();
    // As a focus task gives it.
    reconciler_->widget_by_id("b")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, Key::of(Key::Named::Enter));
    EXPECT_EQ(keys[1].key, Key::of(Key::Named::Space));
    // Captured tells the program that a widget has already used the key.
    for (const KeyPress& k : keys) EXPECT_TRUE(k.captured);
    // One message for each key, both from b. A key acting twice would add a third entry, and one
    // going to the wrong button would name a.
    EXPECT_EQ(pressed, (std::vector<std::string>{"b", "b"}));
  }
  qApp->removeEventFilter(&watcher);
}

// A fresh window whose program keeps the focus order gives no button the
// focus, so Enter there goes to the program (which saves) and presses nothing.
TEST_F(FocusChainTest, AFreshProgramWindowLeavesEnterToItsProgram) {
  std::vector<KeyPress> keys;
  KeyWatcher watcher([&](RuntimeEvent e) {
    if (auto* k = std::get_if<KeyPress>(&e)) keys.push_back(*k);
  });
  qApp->installEventFilter(&watcher);
  std::vector<std::string> pressed;
  open(true);
  reconciler_->render(bind_messages<std::string>(buttons({"a", "b"}), [&](std::string m) { pressed.push_back(m); }));
  QApplication::processEvents();
  QApplication::setActiveWindow(host_.get());
  QApplication::processEvents();
  EXPECT_EQ(focused(), "");
  // With no button focused, focusWidget() may be null, and keyClick needs a widget, so the key
  // then goes to the window itself.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : host_.get(), Qt::Key_Return);
  ASSERT_EQ(keys.size(), 1u);
  // The opposite of the focused case: no widget took the key, so the program is free to act on it.
  EXPECT_FALSE(keys[0].captured);
  EXPECT_TRUE(pressed.empty());
  qApp->removeEventFilter(&watcher);
}

}  // namespace
}  // namespace quorvanta::desktop::ui
