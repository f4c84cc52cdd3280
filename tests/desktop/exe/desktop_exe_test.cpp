// quorvanta-desktop end to end on a private Xvfb: the main window maps at its
// size, a damaged settings file is set aside, and a window-manager close
// request or a termination signal quits the program with status 0 after its
// threads are joined. Without a display it explains itself and exits with 1.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct XcbDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string window_name(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr));
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     xcb_get_property_value_length(r.get()));
}

// A mapped top-level window titled "Quorvanta".
std::optional<xcb_window_t> find_main_window(xcb_connection_t* c, xcb_window_t root) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return std::nullopt;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, children[i]), nullptr));
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && window_name(c, children[i]) == "Quorvanta") {
      return children[i];
    }
  }
  return std::nullopt;
}

class DesktopExeTest : public ::testing::Test {
 protected:
  // Starts the program with a private configuration folder; with no display
  // the variable is left unset. Standard error goes to `stderr_path` if given.
  pid_t start(const std::optional<std::string>& display, const std::filesystem::path& stderr_path = {}) {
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
    if (!stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The exit status, or nothing when the program is still running after a
  // minute (it is then killed).
  static std::optional<int> wait_for_exit(pid_t pid) {
    int status = -1;
    pid_t done = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         done == 0 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
      done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    return status;
  }

  static std::optional<xcb_window_t> wait_for_main_window(xcb_connection_t* c, pid_t pid) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::optional<xcb_window_t> window;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !window && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
      window = find_main_window(c, root);
    }
    if (!window) kill(pid, SIGKILL);
    return window;
  }

  quorvanta::testing::TempDir dir_;
};

TEST_F(DesktopExeTest, OpensTheMainWindowAndQuitsCleanly) {
  quorvanta::testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  std::filesystem::create_directories(dir_ / "quorvanta");
  dir_.write("quorvanta/settings.json", "{\"appearance\": ");

  const pid_t pid = start(xvfb.display());
  ASSERT_GT(pid, 0);
  std::unique_ptr<xcb_connection_t, XcbDeleter> c(xcb_connect(xvfb.display().c_str(), nullptr));
  ASSERT_EQ(xcb_connection_has_error(c.get()), 0);
  const std::optional<xcb_window_t> window = wait_for_main_window(c.get(), pid);
  ASSERT_TRUE(window) << "the main window never mapped";

  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), *window), nullptr));
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 1060);
  EXPECT_EQ(geometry->height, 820);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "quorvanta/settings.json.bad"));

  // What a window manager sends when the user closes the window.
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = *window;
  close.type = atom(c.get(), "WM_PROTOCOLS");
  close.data.data32[0] = atom(c.get(), "WM_DELETE_WINDOW");
  close.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c.get(), 0, *window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
  xcb_flush(c.get());

  const std::optional<int> status = wait_for_exit(pid);
  ASSERT_TRUE(status) << "quorvanta-desktop did not quit";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(DesktopExeTest, TerminationSignalsQuitLikeClosingTheWindow) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    quorvanta::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    const pid_t pid = start(xvfb.display());
    ASSERT_GT(pid, 0);
    std::unique_ptr<xcb_connection_t, XcbDeleter> c(xcb_connect(xvfb.display().c_str(), nullptr));
    ASSERT_EQ(xcb_connection_has_error(c.get()), 0);
    ASSERT_TRUE(wait_for_main_window(c.get(), pid)) << "the main window never mapped";

    kill(pid, signal);
    const std::optional<int> status = wait_for_exit(pid);
    ASSERT_TRUE(status) << "quorvanta-desktop did not quit";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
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
