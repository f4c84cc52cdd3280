// The metadata editor's keyboard in real widgets (offscreen): its view and
// update run through the interface loop with the application's key filter.
// Tab walks the focus order and wraps, scrolling the focused row into view;
// Enter and Space press the focused control once; keys typed in a field or
// the multi-line editor stay there, with the cursor kept across renders;
// Escape closes on every page.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <fmt/format.h>

#include "desktop/app/subscriptions.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_keys.h"
#include "desktop/editor/metadata/metadata_update.h"
#include "desktop/editor/metadata/metadata_view.h"
#include "desktop/ui/runtime.h"
#include "desktop/ui/task_convert.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

// Key clicks reach real widgets, the key filter or the widgets turn them into messages,
// editor_update changes the state and the window is drawn again. A message travels together with
// its window, because update and view find the editor by that id in one map. start puts a
// ready-made state into the map and waits for its widgets. Effects of a key arrive through the
// event loop, so the tests mostly poll for them with pump.
struct Routed {
  ui::WindowId window;
  Message message;
};

// editors comes first because host is built from it. The host gets no input registry, engines,
// tracking callback or job runtime, so states are built in memory and a save cannot start a job.
struct TestApp {
  std::map<ui::WindowId, EditorState> editors;
  EditorHost host{editors, nullptr, nullptr, nullptr, nullptr};
};

ui::Program<TestApp, Routed> program() {
  ui::Program<TestApp, Routed> p;
  p.update = [](TestApp& app, Routed r) {
    // Tasks of the editor answer with plain messages; the conversion puts the window back on each,
    // so the answer finds its way to the same editor.
    return ui::convert_task<Routed>(editor_update(app.host, r.window, std::move(r.message)),
                                    [w = r.window](Message m) { return Routed{w, std::move(m)}; });
  };
  p.view = [](const TestApp& app, ui::WindowId window) -> ui::Element<Routed> {
    const auto it = app.editors.find(window);
    // Closing removes the editor from the map, and a render that still asks for that window gets
    // an empty column.
    if (it == app.editors.end()) return ui::column<Routed>({});
    return metadata_view(it->second, look::app_palette(1, 0), {560, 620}).map([window](Message m) {
      return Routed{window, std::move(m)};
    });
  };
  p.title = [](const TestApp&, ui::WindowId) { return std::string("Metadata"); };
  p.theme = [](const TestApp&, ui::WindowId) { return ui::WindowTheme{}; };
  p.subscriptions = [](const TestApp&) { return std::vector<ui::Subscription<Routed>>{}; };
  p.on_event = [](const ui::RuntimeEvent& event) -> std::optional<Routed> {
    auto m = app::app_filter_runtime_event(event);
    if (!m) return std::nullopt;
    // Of the events that pass the filter, only key presses are handed on; the others are dropped.
    if (const auto* key = std::get_if<app::msg::KeyPressed>(&*m)) {
      return Routed{key->window, msg::KeyPressed{key->key, key->modifiers}};
    }
    return std::nullopt;
  };
  return p;
}

// Row 0 is the single-line title and row 1 the multi-line comment. The rows are applied directly,
// with no read.
EditorState editing_state(std::size_t extra_rows) {
  EditorState state = editor_state_new({std::filesystem::path("/p/song.mp3")}, {}, std::nullopt);
  state.metadata = metadata_state_new("tool.audio.edit_metadata");
  state.source_name = "song.mp3";
  MetadataLoad load;
  load.intake.path = "/p/song.mp3";
  load.entries = {{"title", "Title", "Old", true}, {"comment", "Comment", "line", true}};
  // The added rows may share one key, as they are only there to make the page taller.
  for (std::size_t i = 0; i < extra_rows; ++i) load.entries.push_back({"album", "Album", "A", true});
  metadata_apply_load(*state.metadata, load);
  return state;
}

class MetadataKeys : public ui::testing::QtTest {
 protected:
  void start(EditorState state) {
    window_ = ui::WindowId::unique();
    // Widget ids contain this serial, so it is taken before the state is moved into the app.
    serial_ = state.widget_serial;
    auto app = std::make_unique<TestApp>();
    app->editors.emplace(window_, std::move(state));
    runtime_.start(std::move(app), ui::Task<Routed>::open_window(window_, metadata_window_settings(), nullptr));
    // The widget "name" shows that the page has been drawn, so every page started here, the
    // reading and failed ones included, has to contain it.
    ASSERT_TRUE(pump([&] { return runtime_.window(window_) != nullptr && widget("name") != nullptr; }));
    // Qt gives keyboard focus only inside the active window; without this the focus checks could
    // not hold.
    QApplication::setActiveWindow(runtime_.window(window_));
  }

  // Returns at once when the condition already holds, otherwise polls every 10 ms, 300 times at
  // the most, about three seconds. The last call decides the result.
  template <class Pred>
  bool pump(Pred done) {
    for (int i = 0; i < 300 && !done(); ++i) QTest::qWait(10);
    return done();
  }
  // With serial 7, "close" becomes "metadata-7-close". The answer is null while no such widget is
  // drawn.
  QWidget* widget(std::string_view plain) {
    return runtime_.widget_by_id(fmt::format("metadata-{}-{}", serial_, plain));
  }
  bool open() { return runtime_.state().editors.contains(window_); }
  // Throws once the editor has closed; ask open() first.
  const EditorState& state() { return runtime_.state().editors.at(window_); }
  bool has_focus(std::string_view plain) {
    QWidget* w = widget(plain);
    return w != nullptr && w->hasFocus();
  }
  // With nothing focused the key goes to the window itself, which is how the first Tab of a test
  // arrives. The short wait lets the event loop handle it.
  void key(int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : runtime_.window(window_);
    QTest::keyClick(target, static_cast<Qt::Key>(qt_key), mods);
    QTest::qWait(30);
  }
  // Stops after 40 presses, so a control that Tab never reaches fails the test instead of looping
  // forever.
  void tab_to(std::string_view plain) {
    for (int i = 0; i < 40 && !has_focus(plain); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(has_focus(plain)) << plain;
  }

  // Declared before runtime_, which is built with it and, as members are destroyed in reverse
  // order, also goes before it.
  background::TaskRunner runner_;
  ui::Runtime<TestApp, Routed> runtime_{program(), runner_};
  ui::WindowId window_;
  std::uint64_t serial_ = 0;
};

TEST_F(MetadataKeys, TabWrapsAndShiftTabFromNothingGoesToTheLast) {
  start(editing_state(0));
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(pump([&] { return has_focus("metadata-all"); })) << "the last record of an untouched editor";
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus("metadata-field-0"); })) << "wraps to the first";
  key(Qt::Key_Tab);
  EXPECT_TRUE(pump([&] { return has_focus("metadata-remove-0"); }));
  key(Qt::Key_Tab);
  EXPECT_TRUE(pump([&] { return has_focus("metadata-field-1"); })) << "into the multi-line editor";
  key(Qt::Key_Tab);
  EXPECT_TRUE(pump([&] { return has_focus("metadata-remove-1"); })) << "Tab leaves it, it is not typed";
  // Had Tab been typed into the editor, the text would now hold a tab character.
  EXPECT_EQ(state().metadata->fields[1].edited, "line");
}

TEST_F(MetadataKeys, EnterTogglesRemoveAllAndSpaceOnAButtonPressesItOnce) {
  start(editing_state(0));
  tab_to("metadata-all");
  key(Qt::Key_Return);
  ASSERT_TRUE(pump([&] { return state().metadata->remove_all; }));
  // Focus sits on "metadata-all", while the check box itself has its own id; its tick must follow
  // the state.
  auto* box = widget("remove-all-box") ? qobject_cast<QCheckBox*>(widget("remove-all-box")) : nullptr;
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());
  key(Qt::Key_Space);
  ASSERT_TRUE(pump([&] { return !state().metadata->remove_all; }));
  tab_to("metadata-remove-0");
  key(Qt::Key_Space);
  ASSERT_TRUE(pump([&] { return state().metadata->fields[0].removed; }));
  // A second press would undo the removal, so some time is left for one to arrive before looking
  // again.
  QTest::qWait(60);
  EXPECT_TRUE(state().metadata->fields[0].removed) << "pressed once, not pressed and undone";
  // Reset is offered now; Enter on it puts the row back.
  tab_to("metadata-reset");
  key(Qt::Key_Return);
  ASSERT_TRUE(pump([&] { return !state().metadata->fields[0].removed; }));
}

TEST_F(MetadataKeys, EnterOnSaveSavesAndTextFieldsKeepTheirKeys) {
  start(editing_state(0));
  auto* title = qobject_cast<QLineEdit*>(widget("metadata-field-0"));
  ASSERT_NE(title, nullptr);
  title->setFocus();
  ASSERT_TRUE(pump([&] { return title->hasFocus(); }));
  // With the text selected, typing replaces "Old" instead of adding to it.
  title->selectAll();
  QTest::keyClicks(title, "New");
  ASSERT_TRUE(pump([&] { return state().metadata->fields[0].edited == "New"; }));
  key(Qt::Key_Return);
  key(Qt::Key_Space);
  EXPECT_FALSE(state().saving) << "Enter and Space in a field press nothing";
  EXPECT_EQ(state().metadata->fields[0].edited, "New ") << "the space is the field's";
  // The same pointer as before the typing: a render that made a new field would lose the focus and
  // the cursor.
  EXPECT_EQ(widget("metadata-field-0"), title);
  EXPECT_TRUE(title->hasFocus());

  auto* comment = qobject_cast<QPlainTextEdit*>(widget("metadata-field-1"));
  ASSERT_NE(comment, nullptr);
  comment->setFocus();
  // From the end of "line", the s gives "lines"; then come the line break and x.
  comment->moveCursor(QTextCursor::End);
  QTest::keyClicks(comment, "s");
  key(Qt::Key_Return);
  QTest::keyClicks(comment, "x");
  ASSERT_TRUE(pump([&] { return state().metadata->fields[1].edited == "lines\nx"; }))
      << state().metadata->fields[1].edited;
  EXPECT_EQ(widget("metadata-field-1"), comment) << "the same editor after each render";
  // Five letters, the line break and x make 7, so the cursor is still after the last character
  // typed.
  EXPECT_EQ(comment->textCursor().position(), 7);
  EXPECT_TRUE(open());

  tab_to("metadata-save");
  key(Qt::Key_Return);
  // With no job runtime in the host, the save ends in a status text, which is the sign that Enter
  // pressed the button.
  ASSERT_TRUE(pump([&] { return state().status_text.has_value(); })) << "the save ran (and had no pool here)";
}

TEST_F(MetadataKeys, TheFocusedRowScrollsIntoView) {
  // 14 added rows and the two fixed ones make sixteen.
  start(editing_state(14));
  auto* scroll = qobject_cast<QScrollArea*>(widget("scroll"));
  ASSERT_NE(scroll, nullptr);
  // A control is in view when its row lies inside the scrolled viewport.
  auto in_view = [&](std::string_view row) {
    QWidget* w = widget(row);
    if (w == nullptr) return false;
    // Measured from the top of the visible part: a row scrolled off above has a negative y, and
    // one that is cut off at the bottom ends past the viewport's height.
    const int top = w->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    return top >= 0 && top + w->height() <= scroll->viewport()->height();
  };
  EXPECT_FALSE(in_view("metadata-all")) << "sixteen rows push the check box out of view";
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(pump([&] { return has_focus("metadata-all"); }));
  EXPECT_TRUE(pump([&] { return in_view("metadata-all"); })) << "scrolled down to the check box";
  // The first row has to be out of view here, or finding it in view after the wrap would prove
  // nothing.
  EXPECT_FALSE(in_view("row-0"));
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus("metadata-field-0"); }));
  EXPECT_TRUE(pump([&] { return in_view("row-0"); })) << "and back up to the first row";
}

// 0 editing, 1 reading, 2 read failed.
class MetadataEscape : public MetadataKeys, public ::testing::WithParamInterface<int> {};

TEST_P(MetadataEscape, EscapeClosesThePage) {
  EditorState s = editing_state(0);
  // The page is chosen by changing the state before start, so it is already the first one drawn.
  if (GetParam() == 1) {
    s.metadata->reading = true;
  } else if (GetParam() == 2) {
    s.metadata->read_error = "Read metadata: unknown file format";
  }
  start(std::move(s));
  if (GetParam() == 2) {
    // On the failed page the close button takes the focus first, so Escape is also tried while a
    // button holds it.
    key(Qt::Key_Tab);
    ASSERT_TRUE(pump([&] { return has_focus("close"); }));
  }
  key(Qt::Key_Escape);
  EXPECT_TRUE(pump([&] { return !open(); }));
}
// One run for each of the three pages numbered above.
INSTANTIATE_TEST_SUITE_P(EveryPage, MetadataEscape, ::testing::Values(0, 1, 2));

TEST_F(MetadataKeys, SpaceOnCloseClosesTheReadFailedPage) {
  EditorState s = editing_state(0);
  s.metadata->read_error = "Read metadata: unknown file format";
  start(std::move(s));
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus("close"); }));
  // Space has to press the focused button; the editor leaving the map is the sign that it did.
  key(Qt::Key_Space);
  EXPECT_TRUE(pump([&] { return !open(); }));
}

}  // namespace
}  // namespace quorvanta::desktop::editor
