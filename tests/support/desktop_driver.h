// Drives the real desktop program from a test: starts it on its own Xvfb
// (-displayfd, so parallel tests never share a display) with a private HOME
// and XDG folders, finds its windows by title and size, drags files over
// XDND with a modifier held onto the wheel slot of a named operation, types
// and clicks through XTEST, reads the clipboard, saves a window as PNG and
// stops the program with its exit status.
//
// The slot is found by the wheel code the program runs, from the same
// engines and the same settings file, and a later page is reached by
// dwelling on More as a user does. Main thread of the test only.
//
// Every wait is for something the program shows (a window mapped, an
// XdndStatus or XdndFinished, a picture that holds still, the process gone)
// within the shared limit of tests/support/wait_limit.h, which grows with the
// machine's load and does not count the time the program is stopped.
//
//   DesktopDriver d({.program = QV_DESKTOP_BINARY});
//   ASSERT_TRUE(d.ok()) << d.error();
//   ASSERT_TRUE(d.drag_to_operation({png}, Modifier::Ctrl, "tool.image.crop"));
//   auto editor = d.wait_for_window("Quorvanta", WindowSize{1040, 680});
#pragma once

#include <functional>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"
#include "tests/support/wheel_route.h"
#include "tests/support/xvfb.h"

namespace quorvanta::platform::test {
class XClient;
}

namespace quorvanta::testing {

struct DesktopLaunch {
  std::filesystem::path program;  // quorvanta-desktop, or a program built on its loop
  std::vector<std::string> arguments{};
  // The settings file's text; none is written when empty.
  std::string settings{};
  XvfbOptions display{};
  // Runs openbox on the display before the program, for a work area,
  // stacking and focus as a desktop has them; its windows are then found
  // inside the window manager's frames.
  bool window_manager = false;
  // More of the program's environment ("NAME=value"), of names the driver
  // does not set itself.
  std::vector<std::string> environment{};
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

struct DesktopWindow {
  std::uint32_t id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

class DesktopDriver {
 public:
  explicit DesktopDriver(DesktopLaunch launch);
  ~DesktopDriver();
  DesktopDriver(const DesktopDriver&) = delete;
  DesktopDriver& operator=(const DesktopDriver&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return xvfb_.display(); }
  // The program's process, while it runs (-1 once it ended).
  pid_t pid() const { return pid_; }
  // The program's HOME; XDG_CONFIG_HOME is its .config.
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path settings_file() const;
  // What the program wrote to standard output and error so far.
  std::string log() const;

  // Looks at `done` until it holds (a file written, a window gone), within
  // the waits' limit; false when it still does not then.
  bool wait_until(const std::function<bool()>& done) const;

  // Mapped top-level windows with their titles, in stacking order.
  std::vector<DesktopWindow> windows();
  // The first mapped window with this title (and size, when given) within
  // the waits' limit; the error lists the windows there are.
  std::expected<DesktopWindow, std::string> wait_for_window(std::string_view title,
                                                            std::optional<WindowSize> size = {});

  // Presses button 1 at the middle of the screen, takes the XDND selection
  // with `files`, holds `modifier` until the wheel is shown, dwells on More
  // up to the operation's page, drops on its slot and lets go. `before_drop`
  // runs while the pointer rests on the slot, just before the drop.
  std::expected<void, std::string> drag_to_operation(const std::vector<std::filesystem::path>& files,
                                                     Modifier modifier, std::string_view operation,
                                                     const std::function<void()>& before_drop = {});

  // Drags `files` over XDND onto (x, y) inside the window, with no key
  // held, and drops them there; an error unless the window took the drop.
  std::expected<void, std::string> drop_files(const DesktopWindow& window,
                                              const std::vector<std::filesystem::path>& files, int x, int y);

  // Drops `files` onto a window over XDND with no key held, as a file
  // manager does; fails when the window refuses them.
  std::expected<void, std::string> drop_on_window(const DesktopWindow& window,
                                                  const std::vector<std::filesystem::path>& files);

  // Gives the window the keyboard, as a window manager does on a click
  // (the test display has none).
  void focus(const DesktopWindow& window);
  // Whether the keyboard focus is on the window or on one inside it.
  bool has_focus(const DesktopWindow& window);
  // A click at (x, y) inside the window, which takes the keyboard.
  void click(const DesktopWindow& window, int x, int y, std::uint8_t button = 1);
  // Two clicks of button 1 at (x, y) inside the window, back to back, so
  // that they make one double click however busy the machine is.
  void double_click(const DesktopWindow& window, int x, int y);
  // Presses button 1 at (x, y) inside the window, moves the pointer by
  // (dx, dy) with the button held, and lets go there.
  void press_move_release(const DesktopWindow& window, int x, int y, int dx, int dy);
  // Presses button 1 at (x, y) inside the window, waits until the window
  // manager takes the pointer (a window move has begun; bounded), moves by
  // (dx, dy) in a few steps and lets go: a title bar drag as a hand does it.
  std::expected<void, std::string> drag_window_by(const DesktopWindow& window, int x, int y, int dx, int dy);
  // Where the pointer is on the root window.
  std::pair<int, int> pointer();
  // Presses button 1 at (x0, y0) inside the window, moves in a few steps to
  // (x1, y1) and lets go there.
  void drag(const DesktopWindow& window, int x0, int y0, int x1, int y1);
  // Presses and releases the key of every character (printable ASCII and
  // "\n"), with Shift where the character needs it.
  std::expected<void, std::string> type(std::string_view text);
  // Presses and releases a key by keysym, with modifiers held around it.
  void press_key(std::uint32_t keysym, const std::vector<Modifier>& held = {});
  // The CLIPBOARD selection as UTF-8 text; an error when nobody owns it.
  std::expected<std::string, std::string> clipboard_text();
  // Saves the window as PNG once its picture has stopped changing.
  std::expected<void, std::string> screenshot(const DesktopWindow& window,
                                              const std::filesystem::path& png);
  // Returns once the window's picture is the same on two looks in a row
  // while the program is not stopped; a picture that keeps changing is left
  // as it is after a while.
  void settle(const DesktopWindow& window) { settle(window.id); }

  // What a window manager sends when the user closes the window.
  void close(const DesktopWindow& window);

  // Asks the program to quit (a termination signal, as at logout) and waits
  // for it: see wait_for_exit.
  std::expected<int, std::string> stop(int signal = SIGTERM);
  // The program's exit status once it ends, or an error when it died of a
  // signal or had to be killed when the waits' limit was reached.
  std::expected<int, std::string> wait_for_exit();

  // The wheel window once the gesture observer has attached to it: the
  // program's window of the wheel's size carrying XdndProxy.
  std::expected<std::uint32_t, std::string> wheel_window();

 private:
  std::expected<void, std::string> wheel_presented(std::uint32_t wheel, bool shown, std::chrono::milliseconds base);
  // A limit of `base` stretched by the load, not counting the time the
  // program is stopped.
  WaitLimit wait_limit(std::chrono::milliseconds base = kWaitLimit) const;
  void settle(std::uint32_t window);
  void key_event(std::uint32_t keysym, bool press);
  std::expected<void, std::string> start_window_manager(char** envp);
  void collect_windows(std::uint32_t window, int depth, std::vector<DesktopWindow>& found);

  DesktopLaunch launch_;
  TempDir dir_;
  Xvfb xvfb_;
  std::unique_ptr<platform::test::XClient> client_;
  pid_t pid_ = -1;
  pid_t window_manager_pid_ = -1;
  std::string error_;
  // The variables the program gets in place of the test's.
  std::vector<std::string> own_environment_;
  // Built in the program's surroundings; some engines hold services (the
  // clipboard's) connected to the display, so they go first.
  std::shared_ptr<const core::EngineRegistry> engines_;
};

}  // namespace quorvanta::testing
