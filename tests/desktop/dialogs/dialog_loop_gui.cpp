// A dialog that stays open does not hold the interface loop: while a slow
// dialog facility waits on its background thread, messages sent to the loop
// are handled, and the dialog's answer arrives as one message afterwards.
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include "desktop/background/task_runner.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::dialogs {
namespace {

struct Tick {};
struct Chosen {
  Paths paths;
};
using Msg = std::variant<Tick, Chosen>;

struct State {
  int ticks = 0;
  int ticks_when_chosen = -1;
  std::optional<Paths> chosen;
};

class DialogLoopTest : public ui::testing::QtTest {};

TEST_F(DialogLoopTest, TheLoopKeepsAnsweringWhileADialogIsOpen) {
  std::atomic<bool> release{false};
  const DialogFacility slow = [&release](const DialogRequest&) -> std::optional<Paths> {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Paths{"/chosen.jpg"};
  };
  ui::Program<State, Msg> program;
  program.update = [](State& state, Msg message) -> ui::Task<Msg> {
    if (std::holds_alternative<Tick>(message)) {
      ++state.ticks;
    } else {
      state.chosen = std::get<Chosen>(message).paths;
      state.ticks_when_chosen = state.ticks;
    }
    return ui::Task<Msg>::none();
  };
  program.view = [](const State&, ui::WindowId) { return ui::Element<Msg>{}; };
  program.title = [](const State&, ui::WindowId) { return std::string(); };
  program.subscriptions = [](const State&) { return std::vector<ui::Subscription<Msg>>{}; };

  background::TaskRunner runner;
  ui::Runtime<State, Msg> runtime(program, runner);
  runtime.start(std::make_unique<State>(), choose_files_task<Msg>(slow, [](Paths p) { return Msg{Chosen{p}}; }));
  for (int i = 0; i < 3; ++i) {
    runtime.dispatch(Tick{});
    QTest::qWait(20);
  }
  EXPECT_EQ(runtime.state().ticks, 3);  // handled while the dialog is open
  EXPECT_FALSE(runtime.state().chosen);
  release = true;
  for (int i = 0; i < 500 && !runtime.state().chosen; ++i) QTest::qWait(10);
  ASSERT_TRUE(runtime.state().chosen);
  EXPECT_EQ(*runtime.state().chosen, Paths{"/chosen.jpg"});
  EXPECT_EQ(runtime.state().ticks_when_chosen, 3);
  runner.shutdown();
}

}  // namespace
}  // namespace quorvanta::desktop::dialogs
