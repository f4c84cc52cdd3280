// The whole interface loop on the offscreen platform: boot opens the main
// window at its size, views are queried by widget id, and a close request
// quits through the shutdown task.
#include <QTest>

#include "desktop/app/boot.h"
#include "desktop/app/subscriptions.h"
#include "desktop/app/view.h"
#include "desktop/background/task_runner.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/ui/qt_fixture.h"

namespace quorvanta::desktop::app {
namespace {

class AppLoopTest : public ui::testing::QtTest {
 protected:
  AppLoopTest()
      : pool_(std::make_shared<StandInJobPool>(1)),
        stop_(std::make_shared<std::atomic<bool>>(false)),
        runtime_(program(), runner_) {
    // The context takes its sender from the runtime, so runtime_ has to be built before app_boot
    // is called.
    BootContext context;
    context.pool = pool_;
    context.stop = stop_;
    context.sender = runtime_.sender();
    context.query_color_scheme = [] { return std::uint8_t{2}; };
    auto [app, boot] = app_boot(context);
    runtime_.start(std::move(app), std::move(boot));
    // The scheme query answers 2; waiting for it here keeps a test from starting on a theme that
    // is still to be set.
    pump([&] { return runtime_.state().system_theme == 2; });
  }

  static ui::Program<App, Message> program() { return app_program(); }

  // Looks up to 500 times with 10 ms of event processing in between, about 5 s in all. The last
  // check tells success from a timeout.
  template <class Pred>
  bool pump(Pred done) {
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
  }

  std::shared_ptr<StandInJobPool> pool_;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Declared before runtime_, which is built with it; members are destroyed in reverse, so the
  // runner outlives the runtime.
  background::TaskRunner runner_;
  ui::Runtime<App, Message> runtime_;
};

// The launcher's %F: the files on the command line, and nothing else.
TEST(LaunchFiles, FilesOnTheCommandLineAreTakenAbsolute) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    std::vector<std::string> arguments;
    Paths files;
  };
  // Relative paths are joined to /work and normalised, so ./c/../d.pdf gives /work/d.pdf. Words
  // with a leading dash are dropped up to the first --, after which even another -- counts as a
  // file.
  const Case cases[] = {
      {{}, {}},
      {{"/home/a/photo one.png"}, {"/home/a/photo one.png"}},
      {{"b.jpg", "./c/../d.pdf"}, {"/work/b.jpg", "/work/d.pdf"}},
      {{"--sync", "-x", "e.png"}, {"/work/e.png"}},
      {{"--", "-dash.png", "--"}, {"/work/-dash.png", "/work/--"}},
      {{"file:///home/a/with%20space.png"}, {"/home/a/with space.png"}},
      {{"https://example.org/x.png", ""}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(launch_files(c.arguments, "/work"), c.files);
}

// Handed files on the command line, the main window opens with them and is
// brought to the front with the keyboard.
TEST(AppBoot, FilesFromTheCommandLineBringTheMainWindowToTheFront) {
  BootContext context;
  context.pool = std::make_shared<StandInJobPool>(1);
  context.stop = std::make_shared<std::atomic<bool>>(false);
  context.launch_files = {"/home/a/photo.png"};
  const auto [app, boot] = app_boot(context);
  const auto* focus = boot.find<ui::Action<Message>::FocusWindow>();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->id, app->main_window);
}

TEST_F(AppLoopTest, BootOpensTheMainWindowWithTheDarkThemeOfTheDesktop) {
  const WindowId main = *runtime_.state().main_window;
  QWidget* window = runtime_.window(main);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(1060, 820));
  EXPECT_EQ(window->minimumSize(), QSize(900, 640));
  EXPECT_EQ(window->windowTitle(), "Quorvanta");
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0x17, 0x1A, 0x20));
  EXPECT_NE(runtime_.widget_by_id("panel-drop-area"), nullptr);
  EXPECT_TRUE(window->acceptDrops());
}

// The "System" theme follows the desktop's palette while the program runs.
TEST_F(AppLoopTest, ThePaletteOfTheDesktopIsFollowedWhileRunning) {
  // The palette belongs to the whole process, so it is kept here and put back at the end for later
  // tests.
  const QPalette before = QApplication::palette();
  // White has lightness 1.0 and reports 1; the dark colour below has about 0.13 and reports 2.
  const auto watcher = watch_system_palette(runtime_.sender(), [] {
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5 ? std::uint8_t{2} : std::uint8_t{1};
  });
  ASSERT_EQ(runtime_.state().system_theme, 2);
  QPalette light = before;
  light.setColor(QPalette::Window, Qt::white);
  QApplication::setPalette(light);
  EXPECT_TRUE(pump([&] { return runtime_.state().system_theme == 1; }));
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
  QApplication::setPalette(dark);
  EXPECT_TRUE(pump([&] { return runtime_.state().system_theme == 2; }));
  QApplication::setPalette(before);
}

TEST_F(AppLoopTest, SettingsButtonOpensTheSettingsWindow) {
  QWidget* button = runtime_.widget_by_id("settings");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_TRUE(pump([&] { return runtime_.state().settings_window.has_value(); }));
  QWidget* settings = runtime_.window(*runtime_.state().settings_window);
  ASSERT_TRUE(pump([&] { return settings->windowTitle() == "Quorvanta Settings"; }));
}

TEST_F(AppLoopTest, CloseRequestQuitsAfterTheShutdownTask) {
  QWidget* window = runtime_.window(*runtime_.state().main_window);
  window->close();  // a close request: the update decides
  ASSERT_TRUE(pump([&] { return runtime_.exited(); }));
  // The exit comes after the shutdown task, so its effects can be checked without another wait:
  // one cancel of all jobs, the pool shut down, the stop flag raised.
  EXPECT_EQ(pool_->cancel_all_calls(), 1);
  EXPECT_TRUE(pool_->is_shut_down());
  EXPECT_TRUE(stop_->load());
}

}  // namespace
}  // namespace quorvanta::desktop::app
