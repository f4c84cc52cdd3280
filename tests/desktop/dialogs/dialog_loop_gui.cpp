// A dialog that stays open does not hold the interface loop: while a slow
// dialog facility waits on its background thread, messages sent to the loop
// are handled, and the dialog's answer arrives as one message afterwards.
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include "desktop/background/task_runner.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/dialogs/toolkit_dialog.h"
#include "tests/support/temp_dir.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::dialogs {
namespace {

struct Tick {};
struct Chosen {
  Paths paths;
};
using Msg = std::variant<Tick, Chosen>;

// ticks_when_chosen keeps the tick count at the moment the answer arrives, which shows the order
// of the messages afterwards. It starts at -1 so that no answer cannot be mistaken for an answer
// before the first tick.
struct State {
  int ticks = 0;
  int ticks_when_chosen = -1;
  std::optional<Paths> chosen;
};

class DialogLoopTest : public ui::testing::QtTest {};

TEST_F(DialogLoopTest, TheLoopKeepsAnsweringWhileADialogIsOpen) {
  // Written on the interface thread and read on the background one, hence atomic. The facility
  // holds it by reference, so it must outlive the task; declared before the runner, it is
  // destroyed after it.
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

  // The runtime uses the runner, so the runner is declared first and destroyed last.
  background::TaskRunner runner;
  ui::Runtime<State, Msg> runtime(program, runner);
  runtime.start(std::make_unique<State>(), choose_files_task<Msg>(slow, [](Paths p) { return Msg{Chosen{p}}; }));
  for (int i = 0; i < 3; ++i) {
    runtime.dispatch(Tick{});
    // qWait runs the event loop while it waits. A plain sleep would block the thread that has to
    // handle the ticks.
    QTest::qWait(20);
  }
  EXPECT_EQ(runtime.state().ticks, 3);  // handled while the dialog is open
  EXPECT_FALSE(runtime.state().chosen);
  release = true;
  // Gives the answer up to five seconds (500 waits of 10 ms) to come back through the loop, and
  // stops as soon as it has.
  for (int i = 0; i < 500 && !runtime.state().chosen; ++i) QTest::qWait(10);
  ASSERT_TRUE(runtime.state().chosen);
  EXPECT_EQ(*runtime.state().chosen, Paths{"/chosen.jpg"});
  EXPECT_EQ(runtime.state().ticks_when_chosen, 3);
  runner.shutdown();
}

// With no portal on the session bus and no zenity on PATH the chooser still
// opens: the toolkit's own dialog, shown on the interface thread while the
// task waits on its background thread, answers as the other choosers do.
TEST_F(DialogLoopTest, WithNoPortalAndNoZenityTheToolkitDialogOpens) {
  quorvanta::testing::TempDir tmp;
  const auto a = tmp.write("a.png", "x");
  const auto b = tmp.write("b b.jpg", "y");
  std::filesystem::create_directory(tmp / "empty-bin");
  // Both variables belong to the whole process, so their values are kept for the tests that
  // follow. The new ones name a folder with no programs and a socket that does not exist.
  const QByteArray old_path = qgetenv("PATH");
  const QByteArray old_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("PATH", QByteArray::fromStdString((tmp / "empty-bin").string()));
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (tmp / "no-bus").string()));

  struct Seen {
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
  };
  std::optional<Seen> seen;
  QTimer answer_it;
  // The test's own code is busy waiting further down, so a timer on the interface thread looks for
  // the dialog and answers it. It looks again every 20 ms, as the dialog opens at no known moment.
  QObject::connect(&answer_it, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      seen = Seen{dialog->windowTitle(), dialog->fileMode()};
      // The names typed below are relative, so the dialog must be in their folder first.
      dialog->setDirectory(QString::fromStdString(tmp.path().string()));
      // As a person types the names and presses Open.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // Quotes around each name keep "b b.jpg" one file despite its space.
        name->setText(QStringLiteral("\"a.png\" \"b b.jpg\""));
      }
      // Called by name because accept is protected in QFileDialog. Queued, it runs after this
      // handler has returned, so the dialog does not close in the middle of the loop over the
      // widgets.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
  });
  answer_it.start(20);

  ui::Program<State, Msg> program;
  program.update = [](State& state, Msg message) -> ui::Task<Msg> {
    if (auto* chosen = std::get_if<Chosen>(&message)) state.chosen = chosen->paths;
    return ui::Task<Msg>::none();
  };
  program.view = [](const State&, ui::WindowId) { return ui::Element<Msg>{}; };
  program.title = [](const State&, ui::WindowId) { return std::string(); };
  program.subscriptions = [](const State&) { return std::vector<ui::Subscription<Msg>>{}; };
  background::TaskRunner runner;
  ui::Runtime<State, Msg> runtime(program, runner);
  runtime.start(std::make_unique<State>(),
                choose_files_task<Msg>(default_dialog_facility(), [](Paths p) { return Msg{Chosen{p}}; }));
  for (int i = 0; i < 1000 && !runtime.state().chosen; ++i) QTest::qWait(10);
  // Restored before the first ASSERT, which would leave the function early on failure and pass the
  // changed environment on to later tests.
  qputenv("PATH", old_path);
  // qgetenv gives an empty value for an unset variable too, so an empty one is removed again and
  // not set to empty text.
  if (old_bus.isEmpty()) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    qputenv("DBUS_SESSION_BUS_ADDRESS", old_bus);
  }
  ASSERT_TRUE(seen) << "no dialog opened";
  EXPECT_EQ(seen->title, QString::fromUtf8(kChooseFilesTitle.data(), kChooseFilesTitle.size()));
  EXPECT_EQ(seen->mode, QFileDialog::ExistingFiles);
  ASSERT_TRUE(runtime.state().chosen);
  auto chosen = *runtime.state().chosen;
  // The order in which the dialog returns the files is not part of the check.
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (Paths{a, b}));
  runner.shutdown();
}

TEST(ToolkitDialog, NameFiltersNameEachExtension) {
  DialogRequest request{"t", {}, DialogKind::OneFile};
  // A request without filters must give an empty list, not a filter with no patterns.
  EXPECT_TRUE(toolkit_name_filters(request).isEmpty());
  file_dialog_add_image_filter(request, {"jpg", "png"});
  request.filters.push_back({"Lists", {"csv"}});
  EXPECT_EQ(toolkit_name_filters(request), (QStringList{"Images (*.jpg *.png)", "Lists (*.csv)"}));
}

}  // namespace
}  // namespace quorvanta::desktop::dialogs
