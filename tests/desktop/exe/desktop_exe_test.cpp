// quorvanta-desktop end to end on a private Xvfb (through the desktop
// driver): the main window maps at its size, a damaged settings file is set
// aside, and a window-manager close request or a termination signal quits
// the program with status 0 after its threads are joined. Without a display
// it explains itself and exits with 1.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

// Started without a display (or with one nobody answers on), with a
// private configuration folder; standard error goes to `stderr_path`.
class DesktopExeTest : public ::testing::Test {
 protected:
  pid_t start(const std::optional<std::string>& display, const std::filesystem::path& stderr_path) {
    const std::string binary = QV_DESKTOP_BINARY;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("DISPLAY=") || entry.starts_with("XDG_CONFIG_HOME=") ||
          entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("LSAN_OPTIONS=") ||
          entry.starts_with("WAYLAND_DISPLAY=")) {
        continue;
      }
      env.push_back(entry);
    }
    if (display) env.push_back("DISPLAY=" + *display);
    env.push_back("XDG_CONFIG_HOME=" + dir_.path().string());
    env.push_back("XDG_RUNTIME_DIR=" + dir_.path().string());
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + QV_LSAN_SUPPRESSIONS + ":print_suppressions=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = binary;
    char* argv[] = {arg0.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The exit status, or nothing when the program is still running once the
  // waits' limit is reached (it is then killed).
  static std::optional<int> wait_for_exit(pid_t pid) {
    int status = -1;
    pid_t done = 0;
    WaitLimit limit(kWaitLimit, [pid] { return process_stopped(pid); });
    wait_until(
        [&] {
          done = waitpid(pid, &status, WNOHANG);
          return done != 0;
        },
        limit);
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    return status;
  }

  TempDir dir_;
};

TEST_F(DesktopExeTest, OpensTheMainWindowAndQuitsCleanly) {
  // A damaged settings file is set aside.
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = "{\"appearance\": "});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  EXPECT_TRUE(std::filesystem::exists(desktop.settings_file().string() + ".bad"));

  desktop.close(*window);
  const auto status = desktop.wait_for_exit();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

TEST_F(DesktopExeTest, TerminationSignalsQuitLikeClosingTheWindow) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820}));
    const auto status = desktop.stop(signal);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0);
  }
}

TEST_F(DesktopExeTest, WithoutADisplayExplainsInOneLineAndExitsWithOne) {
  const struct {
    std::optional<std::string> display;
    std::string names;
  } cases[] = {
      {std::nullopt, "DISPLAY"},
      {":4093", "\":4093\""},  // no server answers there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const std::filesystem::path err = dir_ / "stderr.txt";
    const pid_t pid = start(c.display, err);
    ASSERT_GT(pid, 0);
    const std::optional<int> status = wait_for_exit(pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    const std::string message = text.str();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(c.names), std::string::npos) << message;
    EXPECT_NE(message.find("The command-line tool quorvanta works without a display."), std::string::npos)
        << message;
  }
}

}  // namespace
}  // namespace quorvanta::testing
