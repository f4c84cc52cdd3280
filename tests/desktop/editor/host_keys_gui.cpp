// The host's keyboard in real widgets (offscreen): a test editor of a
// canvas and the Width and Height fields runs through the interface loop
// with the application's key filter. Tab moves the keyboard focus through
// the widget ids in the host's order, a key typed in a text field is not
// also a shortcut, and the focus and the text cursor survive the re-render
// after each message.
#include <QLineEdit>
#include <QTest>

#include "desktop/app/subscriptions.h"
#include "desktop/background/task_runner.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/ui/runtime.h"
#include "desktop/ui/task_convert.h"
#include "tests/desktop/editor/host_fixture.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

struct Routed {
  ui::WindowId window;
  Message message;
};

// The host's own keyboard, without the editors' focus orders.
const EditorSeams& host_only_seams() {
  static const EditorSeams seams;
  return seams;
}

struct TestApp {
  std::map<ui::WindowId, EditorState> editors;
  EditorHost host{editors, nullptr, nullptr, nullptr, nullptr, host_only_seams()};
};

class Blank final : public ui::CanvasProgram<Message> {};

ui::Element<Message> test_editor(const EditorState& s) {
  std::vector<ui::Element<Message>> items;
  items.push_back(ui::canvas<Message>(std::make_shared<Blank>(), ui::Length::fixed(200), ui::Length::fixed(100))
                      .id("crop-canvas")
                      .focusable(true));
  items.push_back(ui::text_input<Message>("Width", s.width_text, [](std::string t) -> Message { return msg::WidthEdited{t}; })
                      .id(crop_width_field_id(s)));
  items.push_back(ui::text_input<Message>("Height", s.height_text, [](std::string t) -> Message { return msg::HeightEdited{t}; })
                      .id(crop_height_field_id(s)));
  return ui::column<Message>(std::move(items));
}

ui::Program<TestApp, Routed> program() {
  ui::Program<TestApp, Routed> p;
  p.update = [](TestApp& app, Routed r) {
    return ui::convert_task<Routed>(editor_update(app.host, r.window, std::move(r.message)),
                                    [w = r.window](Message m) { return Routed{w, std::move(m)}; });
  };
  p.view = [](const TestApp& app, ui::WindowId window) -> ui::Element<Routed> {
    const auto it = app.editors.find(window);
    if (it == app.editors.end()) return ui::column<Routed>({});
    return test_editor(it->second).map([window](Message m) { return Routed{window, std::move(m)}; });
  };
  p.title = [](const TestApp&, ui::WindowId) { return std::string("Editor"); };
  p.theme = [](const TestApp&, ui::WindowId) { return ui::WindowTheme{}; };
  p.subscriptions = [](const TestApp&) { return std::vector<ui::Subscription<Routed>>{}; };
  // The application's own filter decides which keys reach the host.
  p.on_event = [](const ui::RuntimeEvent& event) -> std::optional<Routed> {
    auto m = app::app_filter_runtime_event(event);
    if (!m) return std::nullopt;
    if (const auto* key = std::get_if<app::msg::KeyPressed>(&*m)) {
      return Routed{key->window, msg::KeyPressed{key->key, key->modifiers}};
    }
    return std::nullopt;
  };
  return p;
}

class HostKeys : public ui::testing::QtTest {
 protected:
  HostKeys() : runtime_(program(), runner_) {
    auto app = std::make_unique<TestApp>();
    EditorState state = testing::loaded_state(400, 300);
    state.crop_rect = {10, 10, 100, 100};
    crop_clamp_to_image(state);
    window_ = ui::WindowId::unique();
    app->editors.emplace(window_, std::move(state));
    runtime_.start(std::move(app), ui::Task<Routed>::open_window(window_, editor_window_settings(), nullptr));
    pump([&] { return runtime_.window(window_) != nullptr && runtime_.widget_by_id("crop-canvas") != nullptr; });
    QApplication::setActiveWindow(runtime_.window(window_));
  }

  template <class Pred>
  bool pump(Pred done) {
    for (int i = 0; i < 300 && !done(); ++i) QTest::qWait(10);
    return done();
  }
  const EditorState& state() { return runtime_.state().editors.at(window_); }
  std::string width_id() { return crop_width_field_id(state()); }
  std::string height_id() { return crop_height_field_id(state()); }
  bool has_focus(const std::string& id) {
    QWidget* w = runtime_.widget_by_id(id);
    return w != nullptr && w->hasFocus();
  }
  void key(int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : runtime_.window(window_);
    QTest::keyClick(target, static_cast<Qt::Key>(qt_key), mods);
    QTest::qWait(30);
  }

  background::TaskRunner runner_;
  ui::Runtime<TestApp, Routed> runtime_;
  ui::WindowId window_;
};

TEST_F(HostKeys, TabWalksTheWidgetIdsAndWraps) {
  // With nothing focused yet, Tab starts at the first control.
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus("crop-canvas"); })) << "to the canvas";
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus(width_id()); })) << "to Width";
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus(height_id()); })) << "to Height";
  key(Qt::Key_Tab);
  ASSERT_TRUE(pump([&] { return has_focus("crop-canvas"); })) << "back to the canvas";
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(pump([&] { return has_focus(height_id()); })) << "Shift+Tab to the last";
}

TEST_F(HostKeys, KeysTypedInAFieldAreTheFieldsAndTheCursorSurvives) {
  auto* width = qobject_cast<QLineEdit*>(runtime_.widget_by_id(width_id()));
  ASSERT_NE(width, nullptr);
  width->setFocus();
  ASSERT_TRUE(pump([&] { return width->hasFocus(); }));
  width->selectAll();
  QTest::keyClicks(width, "250");
  ASSERT_TRUE(pump([&] { return state().width_text == "250"; }));
  EXPECT_EQ(state().crop_rect.width, 250);
  // After the re-render the field keeps the focus, its text and its cursor.
  EXPECT_TRUE(width->hasFocus());
  EXPECT_EQ(runtime_.widget_by_id(width_id()), width) << "the same widget";
  EXPECT_EQ(width->text(), "250");
  EXPECT_EQ(width->cursorPosition(), 3);
  // Arrows move the text cursor, not the crop rectangle.
  const CropRect before = state().crop_rect;
  key(Qt::Key_Left);
  key(Qt::Key_Right);
  key(Qt::Key_Left);
  EXPECT_EQ(width->cursorPosition(), 2);
  EXPECT_EQ(state().crop_rect, before);
  EXPECT_TRUE(width->hasFocus());
  // On the canvas the same arrow nudges the rectangle.
  runtime_.widget_by_id("crop-canvas")->setFocus();
  ASSERT_TRUE(pump([&] { return has_focus("crop-canvas"); }));
  key(Qt::Key_Right);
  ASSERT_TRUE(pump([&] { return state().crop_rect.x == before.x + 1; })) << state().crop_rect.x;
}

}  // namespace
}  // namespace quorvanta::desktop::editor
