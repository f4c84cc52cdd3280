// Bringing a window to the front puts a minimised one back on the screen
// first: the window system gives the keyboard only to a window that is up.
#include <QTest>

#include <gtest/gtest.h>

#include <variant>

#include "desktop/background/task_runner.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::ui {
namespace {

struct Bring {
  WindowId window;
};
using Msg = std::variant<Bring>;
struct State {};

class FocusWindowTest : public testing::QtTest {};

TEST_F(FocusWindowTest, AMinimisedWindowIsPutBackAndShown) {
  Program<State, Msg> program;
  program.update = [](State&, Msg m) { return Task<Msg>::focus_window(std::get<Bring>(m).window); };
  program.view = [](const State&, WindowId) { return Element<Msg>{}; };
  background::TaskRunner runner;
  Runtime<State, Msg> runtime(program, runner);
  const WindowId id = WindowId::unique();
  WindowSettings settings;
  settings.width = 320;
  settings.height = 200;
  runtime.start(std::make_unique<State>(), Task<Msg>::open_window(id, settings, nullptr));
  QWidget* window = runtime.window(id);
  ASSERT_NE(window, nullptr);
  window->showMinimized();
  QTest::qWait(10);
  ASSERT_TRUE(window->isMinimized());

  runtime.dispatch(Bring{id});
  for (int i = 0; i < 100 && window->isMinimized(); ++i) QTest::qWait(10);
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isVisible());
  runner.shutdown();
}

}  // namespace
}  // namespace quorvanta::desktop::ui
