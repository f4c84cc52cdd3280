// The real quorvanta-desktop on its own display: every drop the wheel takes
// (the drag source hears XdndFinished with the copy action) ends in an
// output on disk or a sentence in the progress window. A drop between the
// wheel's slots says so; a drop the gesture observer takes after it has
// already told the interface that the drag ended, as it does when the
// interface thread lags behind on a busy machine, still converts.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/x11/gesture_observer.h"
#include "quorvanta_test_paths.h"
#include "tests/desktop/inputs/tiny_png.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"
#include "tests/support/window_shot.h"
#include "tests/support/x_client.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where the wheel's rings are centred inside its window.
constexpr int kWheelCentre = 218;
constexpr int kHudWidth = 360;

fs::path shot_path(const std::string& name) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("wheel-" + name + ".png");
}

// The program the driver started: the test's child running the binary.
pid_t program_pid() {
  std::error_code error;
  const fs::path program = fs::canonical(QV_DESKTOP_BINARY, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2 || parent != ::getpid()) continue;
    if (fs::equivalent(fs::read_symlink(entry.path() / "exe", error), program, error)) return std::stoi(name);
  }
  return -1;
}

// Holds the program's interface thread still, as a loaded machine may, while
// its other threads (the gesture observer's among them) go on.
class InterfaceThreadHold {
 public:
  explicit InterfaceThreadHold(pid_t program) : thread_(program) {
    if (::ptrace(PTRACE_SEIZE, thread_, nullptr, nullptr) != 0) {
      error_ = std::string("ptrace seize: ") + std::strerror(errno);
      return;
    }
    attached_ = true;
    int status = 0;
    if (::ptrace(PTRACE_INTERRUPT, thread_, nullptr, nullptr) != 0 || ::waitpid(thread_, &status, __WALL) != thread_) {
      error_ = std::string("ptrace interrupt: ") + std::strerror(errno);
    }
  }
  ~InterfaceThreadHold() { release(); }
  InterfaceThreadHold(const InterfaceThreadHold&) = delete;
  InterfaceThreadHold& operator=(const InterfaceThreadHold&) = delete;

  const std::string& error() const { return error_; }
  void release() {
    if (attached_) ::ptrace(PTRACE_DETACH, thread_, nullptr, nullptr);
    attached_ = false;
  }

 private:
  pid_t thread_;
  bool attached_ = false;
  std::string error_;
};

std::optional<DesktopWindow> window_of_width(DesktopDriver& desktop, int width) {
  for (const DesktopWindow& w : desktop.windows()) {
    if (w.width == width) return w;
  }
  return std::nullopt;
}

std::string settings_text(bool dark) {
  return dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})";
}

class WheelAcceptedDrop : public ::testing::TestWithParam<bool> {};

// The pointer moves from the JPEG slot to the middle of the wheel just
// before the drop: the wheel takes the files, and the progress window says
// that nothing was under them. Nothing is written.
TEST_P(WheelAcceptedDrop, ADropBetweenTheSlotsSaysSo) {
  const bool dark = GetParam();
  TempDir files;
  const fs::path photo = files.write("holiday.png", tiny_png());
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings_text(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto wheel = desktop.wheel_window();
  ASSERT_TRUE(wheel) << wheel.error();
  platform::test::XClient hand(desktop.display());
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Shift, "convert.png.jpg", [&] {
    for (const DesktopWindow& w : desktop.windows()) {
      if (w.id == *wheel) hand.move_pointer(w.x + kWheelCentre, w.y + kWheelCentre);
    }
    hand.sync();
  });
  ASSERT_TRUE(dropped) << dropped.error();
  std::optional<DesktopWindow> hud;
  ASSERT_TRUE(wait_until([&] { return (hud = window_of_width(desktop, kHudWidth)).has_value(); }))
      << "no progress window\n" << desktop.log();
  // "The files were dropped beside the wheel’s choices. Drop them on one to
  // start it.", read off the progress window as it shows it.
  const fs::path shot = shot_path(std::string("drop-between-slots-") + (dark ? "dark" : "light"));
  EXPECT_TRUE(desktop.wait_until([&] {
    desktop.settle(*hud);
    return desktop.screenshot(*hud, shot) && shot_reads(shot, "The files were dropped beside the") &&
           shot_reads(shot, "Drop them on one to");
  })) << shot;
  EXPECT_EQ(files.listing(), std::vector<std::string>{"holiday.png"});
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Appearances, WheelAcceptedDrop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// The button is let go and the observer, once it has held the end back as
// long as it does, tells the interface that the drag ended; the drag source
// drops only then, while the interface thread is still held and the wheel
// still shows. The observer takes that drop; once the interface goes on, it
// hears of the end first and of the drop after, and the drop converts.
TEST(WheelAcceptedDropLate, ADropTakenAfterTheEndWasToldConverts) {
  TempDir files;
  const fs::path photo = files.write("holiday.png", tiny_png());
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings_text(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wheel_window());
  const pid_t program = program_pid();
  ASSERT_GT(program, 0);
  platform::test::XClient hand(desktop.display());
  std::optional<InterfaceThreadHold> hold;
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Shift, "convert.png.jpg", [&] {
    hold.emplace(program);
    hand.button(false);
    hand.sync();
    // The observer sees the release on its next look at the pointer and
    // tells of the end once it has held it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::kHeldEndDelayMs * 2) +
                                platform::kObserverPollInterval * 4);
  });
  ASSERT_TRUE(hold);
  ASSERT_EQ(hold->error(), "");
  hold->release();
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_TRUE(wait_until([&] { return fs::exists(files / "holiday.jpg"); }))
      << ::testing::PrintToString(files.listing()) << desktop.log();
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
