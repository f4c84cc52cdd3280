/*
 * Runs a desktop program on an X server and in a home folder of its own, and works it from outside
 * through pointer, key and XDND events. The constructor brings up the server, the folders, an
 * optional window manager and the program in that order, and stops with the reason in error_ when
 * a step fails. Later calls share the connection client_ and look windows up afresh. Waits are
 * bounded by WaitLimit, and failures come back as text, often with the program's log. pid_ becomes
 * -1 once the program has been reaped, so no later call signals it.
 */
#include "tests/support/desktop_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/app/pool_adapter.h"
#include "desktop/persist/settings_load.h"
#include "desktop/wheel/wheel_geometry.h"
#include "platform/files/percent_encoding.h"
#include "platform/x11/drag_tracker.h"
#include "quorvanta_test_paths.h"
#include "tests/support/wait_limit.h"
#include "tests/support/window_shot.h"
#include "tests/support/x_client.h"

extern char** environ;

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;
using platform::test::XClient;
using platform::XReply;
namespace wheel = desktop::wheel;

// Waits that give up without an error are shorter than the shared limit
// (which scales with the load just as well): a picture that keeps moving
// (a playing video) is taken as it is, and a key press the observer missed
// is made again.
constexpr std::chrono::milliseconds kSettleLimit = 15s;
constexpr std::chrono::milliseconds kPressAnswer = 3s;
constexpr std::chrono::milliseconds kHideLimit = 3s;
// The wheel's window at scale 1. wheel_window() recognises it by this exact size, so it depends on
// the QT_SCALE_FACTOR=1 the constructor sets.
constexpr int kWheelWidth = 436;
constexpr int kWheelHeight = 520;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr auto kKeyGap = 5ms;

std::uint32_t modifier_keysym(Modifier modifier) {
  switch (modifier) {
    case Modifier::Shift: return platform::test::kShiftL;
    case Modifier::Ctrl: return platform::test::kControlL;
    case Modifier::Alt: return platform::test::kAltL;
  }
  return 0;
}

// Empty for a missing property, a window that is gone or a value not made of bytes, so callers
// can't tell these from an empty text. The length is given in units of four bytes: 1024 allows
// 4096 bytes.
std::string property_text(XClient& client, xcb_window_t window, const std::string& name,
                          xcb_atom_t type) {
  XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      client.c(), xcb_get_property(client.c(), 0, window, client.atom(name), type, 0, 1024), nullptr));
  if (!r || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

std::optional<xcb_window_t> window_property(XClient& client, xcb_window_t window, const std::string& name) {
  XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      client.c(), xcb_get_property(client.c(), 0, window, client.atom(name), XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  // A missing property, or one of another type, comes back with no value, so the length test
  // covers both. Exactly one 32-bit window id is accepted.
  if (!r || xcb_get_property_value_length(r.get()) != 4) return std::nullopt;
  xcb_window_t value = 0;
  std::memcpy(&value, xcb_get_property_value(r.get()), 4);
  return value;
}

// Viewable means the window and all its ancestors are mapped; a window inside a hidden frame does
// not count. One already destroyed gives no reply and so false.
bool viewable(XClient& client, xcb_window_t window) {
  XReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
      client.c(), xcb_get_window_attributes(client.c(), window), nullptr));
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The wheel canvas's page dots: one for each page on the row y = 235, 8
// units apart around the centre, the shown page's in a colour of its own.
// The wheel window is the canvas, a pixel for a unit.
constexpr int kPageDotRow = 235;
constexpr double kPageDotGap = 8.0;

// Spreads the dots evenly around the centre: with three pages they sit at -8, 0 and +8 from it,
// with two at -4 and +4.
int page_dot_x(std::size_t page, std::size_t pages) {
  return static_cast<int>(std::lround(
      wheel::kCentre + (static_cast<double>(page) - (static_cast<double>(pages) - 1.0) / 2.0) * kPageDotGap));
}

// The colour of each page's dot as the server holds it; empty when the
// wheel cannot be read.
std::vector<std::uint32_t> page_dots(XClient& client, xcb_window_t wheel, std::size_t pages) {
  // Needs at least one page, since pages - 1 would wrap at zero. One request fetches the row from
  // the first dot to the last, 17 pixels for three pages, so all dots come from the same moment.
  const int left = page_dot_x(0, pages);
  const int width = page_dot_x(pages - 1, pages) - left + 1;
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      client.c(),
      xcb_get_image(client.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, wheel, static_cast<std::int16_t>(left), kPageDotRow,
                    static_cast<std::uint16_t>(width), 1, ~0u),
      &error));
  // The error is allocated by xcb and ours to free; it is null when the request worked.
  std::free(error);
  // The copying below reads four bytes per pixel. A shorter reply would send it past the end of
  // the image.
  if (!image || xcb_get_image_data_length(image.get()) < width * 4) return {};
  const std::uint8_t* row = xcb_get_image_data(image.get());
  std::vector<std::uint32_t> dots;
  for (std::size_t page = 0; page < pages; ++page) {
    std::uint32_t colour = 0;
    std::memcpy(&colour, row + static_cast<std::ptrdiff_t>(page_dot_x(page, pages) - left) * 4, 4);
    // Drops the top byte, which holds no colour, so two dots of the same colour compare equal
    // whatever it contains.
    dots.push_back(colour & 0xffffffu);
  }
  return dots;
}

// The root's direct children. Under a window manager that adds frames these are the frames, which
// is why collect_windows looks further in.
std::vector<xcb_window_t> top_levels(XClient& client) {
  XReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(client.c(), xcb_query_tree(client.c(), client.root()), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The window's top-left corner on the root.
std::pair<int, int> root_origin(XClient& client, xcb_window_t window) {
  XReply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
      client.c(), xcb_translate_coordinates(client.c(), window, client.root(), 0, 0), nullptr));
  if (!r) return {0, 0};
  return {r->dst_x, r->dst_y};
}

std::string file_uri_list(const std::vector<std::filesystem::path>& files) {
  std::string list;
  for (const auto& file : files) {
    // A file URI needs a full path, so relative ones are resolved against the current folder
    // first. Encoding turns a space into %20, and each entry ends in CRLF as the text/uri-list
    // format asks.
    list += "file://" + platform::percent_encode_path(std::filesystem::absolute(file).string()) + "\r\n";
  }
  return list;
}

// Sets "NAME=value" entries (and unsets bare names) for its lifetime, and
// then puts back what was there. The test's main thread only, while no
// other thread of the test reads the environment.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      // The first '=' splits the entry, so a value may contain more of them: "A=b=c" sets A to
      // "b=c". Without any, the whole entry is a name to unset.
      const std::size_t eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      const char* old = ::getenv(name.c_str());
      // The old value is copied at once, because the pointer from getenv may no longer hold it
      // after the setenv below.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (eq == std::string::npos) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), entry.c_str() + eq + 1, 1);
      }
    }
  }
  ~ScopedEnvironment() {
    // Undone backwards so that repeated names end up right: if X was 1 and the entries set it to 2
    // and then 3, the saved values are 1 and 2, and restoring 2 before 1 leaves the original.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A file that can't be read gives a default record. Parsing is told not to throw: malformed JSON
// becomes a discarded value, which read_settings_fields is handed like any other.
desktop::persist::SettingsRecord read_settings(const std::filesystem::path& file) {
  const auto bytes = desktop::persist::read_settings_bytes(file, desktop::persist::kSettingsReadLimit);
  if (!bytes) return {};
  return desktop::persist::read_settings_fields(nlohmann::json::parse(*bytes, nullptr, false));
}

}  // namespace

// Errors are recorded and not thrown, so the object is complete after any early return and its
// destructor still ends whatever had been started.
DesktopDriver::DesktopDriver(DesktopLaunch launch) : launch_(std::move(launch)), xvfb_(launch_.display) {
  if (!xvfb_.ok()) {
    error_ = xvfb_.error();
    return;
  }
  const std::filesystem::path home = this->home();
  for (const char* folder : {".config/quorvanta", ".local/share", ".local/state", ".cache"}) {
    std::filesystem::create_directories(home / folder);
  }
  // Made for XDG_RUNTIME_DIR, which has to be accessible to its owner alone; hence the mode 0700.
  std::filesystem::create_directories(dir_ / "runtime");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  if (!launch_.settings.empty()) dir_.write("home/.config/quorvanta/settings.json", launch_.settings);

  std::vector<std::string> env;
  std::vector<std::string>& own = own_environment_;
  // Matched as prefixes. A name with '=' drops that one variable, while "XDG_" and "WAYLAND_" drop
  // a whole family, so nothing of the desktop session running the test leaks into the program.
  static constexpr std::string_view kReplaced[] = {
      "DISPLAY=", "HOME=", "XDG_", "QT_QPA_PLATFORM=", "QT_SCALE_FACTOR=", "LSAN_OPTIONS=",
      "WAYLAND_", "XAUTHORITY=", "SESSION_MANAGER=", "DBUS_SESSION_BUS_ADDRESS="};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (std::string_view prefix : kReplaced) replaced = replaced || entry.starts_with(prefix);
    if (!replaced) env.push_back(entry);
  }
  own = {"DISPLAY=" + display(),
         "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / ".config").string(),
         "XDG_DATA_HOME=" + (home / ".local/share").string(),
         "XDG_STATE_HOME=" + (home / ".local/state").string(),
         "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
         "XDG_SESSION_TYPE=x11",
         "QT_QPA_PLATFORM=xcb",
         // One logical pixel per screen pixel, for the program and for the
         // wheel positions computed here alike.
         "QT_SCALE_FACTOR=1"};
  env.insert(env.end(), own.begin(), own.end());
  env.insert(env.end(), launch_.environment.begin(), launch_.environment.end());
  env.push_back(std::string("LSAN_OPTIONS=suppressions=") + QV_LSAN_SUPPRESSIONS + ":print_suppressions=0");
  // These pointers lead into the strings of env, so env must not change from here until the last
  // spawn has returned.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{launch_.program.string()};
  args.insert(args.end(), launch_.arguments.begin(), launch_.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Started before the program, and waited for, so that the program's first window already finds a
  // manager running.
  if (launch_.window_manager) {
    if (auto started = start_window_manager(envp.data()); !started) {
      error_ = started.error();
      return;
    }
  }

  const std::string log_path = (dir_ / "program.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to one file that log() reads back. The second action makes stderr a copy of
  // stdout, so both share a file offset and neither overwrites the other.
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno. pid_ is
  // unspecified after a failure, so it is reset before the destructor tests it.
  if (spawned != 0) {
    pid_ = -1;
    error_ = "could not start " + args[0] + ": " + std::strerror(spawned);
    return;
  }
  client_ = std::make_unique<XClient>(display());
  if (!client_->ok()) {
    error_ = "could not connect to " + display();
    return;
  }
  // Looks for an early exit on each round, so a program that crashes at start is reported at once
  // with its log and not as a timeout. The waitpid call also reaps it, hence pid_ = -1.
  for (WaitLimit limit = wait_limit(); windows().empty();) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = args[0] + " ended before it showed a window:\n" + log();
      return;
    }
    if (limit.reached()) {
      error_ = args[0] + " showed no window (" + limit.describe() + "):\n" + log();
      return;
    }
    std::this_thread::sleep_for(kWaitStep);
  }
}

DesktopDriver::~DesktopDriver() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (window_manager_pid_ > 0) {
    ::kill(window_manager_pid_, SIGTERM);
    ::waitpid(window_manager_pid_, nullptr, 0);
  }
  // Closes the connection here, before any member is destroyed, so it never outlives the X server
  // in xvfb_.
  client_.reset();
}

// envp must be the null-terminated list the program gets, so that both use the same display and
// home. Unlike the program, openbox is searched for on the PATH.
std::expected<void, std::string> DesktopDriver::start_window_manager(char** envp) {
  const std::string wm_log = (dir_ / "openbox.log").string();
  std::vector<std::string> args{"openbox", "--sm-disable"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, wm_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int spawned = posix_spawnp(&window_manager_pid_, "openbox", &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    window_manager_pid_ = -1;
    return std::unexpected(std::string("could not start openbox: ") + std::strerror(spawned));
  }
  // Ready once it announces itself on the root window.
  XClient client(display());
  // Watches openbox's own process; the program does not exist yet, and neither does client_, so a
  // short-lived connection does the asking.
  WaitLimit limit(kWaitLimit, [pid = window_manager_pid_] { return process_stopped(pid); });
  // Window managers that follow the EWMH convention set this property on the root once they are in
  // charge.
  const auto announced = [&] {
    return client.ok() && window_property(client, client.root(), "_NET_SUPPORTING_WM_CHECK").has_value();
  };
  if (testing::wait_until(announced, limit)) return {};
  return std::unexpected("openbox did not start (" + limit.describe() + "):\n" + read_file(wm_log));
}

// Adds the window w, or what it frames, to found. A titled window is taken as it is. An untitled
// one at depth 0 or 1 is searched first, and if that turns up anything, w itself is taken for a
// frame and left out.
void DesktopDriver::collect_windows(std::uint32_t w, int depth, std::vector<DesktopWindow>& found) {
  if (!viewable(*client_, w)) return;
  std::string title = property_text(*client_, w, "_NET_WM_NAME", client_->atom("UTF8_STRING"));
  if (title.empty()) title = property_text(*client_, w, "WM_NAME", XCB_ATOM_ANY);
  if (title.empty() && depth < 2) {
    // A window manager's frame: the program's window is inside.
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(client_->c(), xcb_query_tree(client_->c(), w), nullptr));
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      const std::vector<xcb_window_t> inside(children, children + xcb_query_tree_children_length(tree.get()));
      const std::size_t before = found.size();
      for (const xcb_window_t child : inside) collect_windows(child, depth + 1, found);
      if (found.size() > before) return;
    }
  }
  // Untitled windows are kept at the top level only; those inside another window are parts of it.
  if (depth > 0 && title.empty()) return;
  const XClient::Geometry g = client_->geometry(w);
  const auto [x, y] = root_origin(*client_, w);
  // X gives a window's position relative to its parent. For a top-level window that is the root
  // already; one inside a frame needs the translated corner.
  found.push_back({w, std::move(title), depth > 0 ? x : g.x, depth > 0 ? y : g.y, g.width, g.height});
}

std::filesystem::path DesktopDriver::settings_file() const {
  return home() / ".config/quorvanta/settings.json";
}

std::string DesktopDriver::log() const { return read_file(dir_ / "program.log"); }

std::vector<DesktopWindow> DesktopDriver::windows() {
  std::vector<DesktopWindow> found;
  // Callers may come here after a failed start, when no connection was made.
  if (!client_) return found;
  for (const xcb_window_t w : top_levels(*client_)) collect_windows(w, 0, found);
  return found;
}

std::expected<DesktopWindow, std::string> DesktopDriver::wait_for_window(std::string_view title,
                                                                         std::optional<WindowSize> size) {
  // Holds the last look at the windows, so the error can list what was there in place of the
  // wanted one.
  std::vector<DesktopWindow> seen;
  std::optional<DesktopWindow> found;
  WaitLimit limit = wait_limit();
  const bool mapped = testing::wait_until(
      [&] {
        seen = windows();
        for (const DesktopWindow& w : seen) {
          // The title must match exactly, and a given size in both directions. The size tells
          // apart windows that share a title.
          if (w.title == title && (!size || (w.width == size->width && w.height == size->height))) {
            found = w;
            return true;
          }
        }
        return false;
      },
      limit);
  if (mapped) return *found;
  std::string text = "no window \"" + std::string(title) + "\"";
  if (size) text += " of " + std::to_string(size->width) + "×" + std::to_string(size->height);
  text += " (" + limit.describe() + "); there are:";
  for (const DesktopWindow& w : seen) {
    text += "\n  \"" + w.title + "\" " + std::to_string(w.width) + "×" + std::to_string(w.height) + "+" +
            std::to_string(w.x) + "+" + std::to_string(w.y);
  }
  return std::unexpected(text + "\nprogram output:\n" + log());
}

// The wheel window: the program's window of the wheel's size that the
// gesture observer made its drop target (it carries XdndProxy), found once
// the observer is attached.
std::expected<std::uint32_t, std::string> DesktopDriver::wheel_window() {
  std::optional<xcb_window_t> wheel;
  WaitLimit limit = wait_limit();
  const bool attached = testing::wait_until(
      [&] {
        for (const xcb_window_t w : top_levels(*client_)) {
          const XClient::Geometry g = client_->geometry(w);
          if (g.width == kWheelWidth && g.height == kWheelHeight && window_property(*client_, w, "XdndProxy")) {
            wheel = w;
            return true;
          }
        }
        return false;
      },
      limit);
  if (attached) return *wheel;
  return std::unexpected("the gesture observer never attached to a wheel window (" + limit.describe() +
                         ")\nprogram output:\n" + log());
}

// Waits until the observer has shown (or hidden) its drop target over the
// wheel: it does so after placing the wheel window.
std::expected<void, std::string> DesktopDriver::wheel_presented(std::uint32_t wheel, bool shown,
                                                                std::chrono::milliseconds base) {
  // Read once, before the wait: the id stays usable for the visibility checks below even if the
  // property goes away meanwhile.
  const auto proxy = window_property(*client_, wheel, "XdndProxy");
  if (!proxy) return std::unexpected(std::string("the wheel window lost its drop target"));
  WaitLimit limit = wait_limit(base);
  // Both windows have to agree. A wheel shown without its drop target could not take the files
  // yet.
  const auto presented = [&] { return viewable(*client_, *proxy) == shown && viewable(*client_, wheel) == shown; };
  if (testing::wait_until(presented, limit)) return {};
  return std::unexpected(std::string(shown ? "the wheel was not shown" : "the wheel stayed") + " (" +
                         limit.describe() + ")");
}

// The predicate keeps its own copy of the pid, so a limit already in use goes on asking about the
// same process after pid_ has been reset.
WaitLimit DesktopDriver::wait_limit(std::chrono::milliseconds base) const {
  return WaitLimit(base, [pid = pid_] { return pid > 0 && process_stopped(pid); });
}

bool DesktopDriver::wait_until(const std::function<bool()>& done) const {
  WaitLimit limit = wait_limit();
  return testing::wait_until(done, limit);
}

// Returns once the window's picture is the same on two looks in a row while
// the program is not stopped: a stopped program has not drawn what it was
// asked to. (One waiting for a core is not told apart: on a busy machine a
// program with a timer running is nearly always waiting for one.)
void DesktopDriver::settle(std::uint32_t window) {
  // The first look has nothing to compare with, so a still window takes two looks, about 300 ms. A
  // window that can't be read ends the wait at once, and so does the limit, without an error.
  std::optional<std::string> last;
  WaitLimit limit = wait_limit(kSettleLimit);
  while (!limit.reached()) {
    std::this_thread::sleep_for(150ms);
    auto now = window_pixels(client_->c(), window);
    if (!now) return;
    if (last && *last == now->bytes && !(pid_ > 0 && process_stopped(pid_))) return;
    last = std::move(now->bytes);
  }
}

// Performs the whole gesture: works out which wheel the modifier opens and where the operation
// sits on it, starts a drag, presses the modifier until the wheel shows, turns pages by resting on
// More, then drops on the target. before_drop runs with the pointer over the slot and nothing
// dropped yet. Success means the wheel accepted the drop; the operation itself may still be
// running.
std::expected<void, std::string> DesktopDriver::drag_to_operation(const std::vector<std::filesystem::path>& files,
                                                                  Modifier modifier, std::string_view operation,
                                                                  const std::function<void()>& before_drop) {
  if (!ok()) return std::unexpected(error_);
  const desktop::persist::SettingsRecord settings = read_settings(settings_file());
  const wheel::WheelKind kind = wheel_for_modifier(settings, modifier);
  if (kind == wheel::WheelKind::None) {
    return std::unexpected(std::string(modifier_name(modifier)) + " opens no wheel with these settings");
  }
  // Built on the first drag and kept for later ones. The registry is needed to lay out the same
  // rings here as the program shows.
  if (!engines_) {
    // The engines look at their surroundings (the display for the clipboard,
    // the folders for models), so they are built in the program's.
    std::vector<std::string> surroundings = own_environment_;
    // Names without '=' are unset for the time of the build, as the program runs without them too.
    surroundings.insert(surroundings.end(), {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    const ScopedEnvironment program_environment(surroundings);
    desktop::app::EngineStartupOptions options =
        desktop::app::engine_startup_options(launch_.program, ::getenv);
    options.background_removal_cpu_only = settings.background_removal_cpu_only;
    engines_ = std::make_shared<const core::EngineRegistry>(desktop::app::build_desktop_registry(options));
  }
  const wheel::WheelSession session = wheel_session_for(settings, *engines_, files, kind);
  // Resolved before any input is sent, so an operation the wheel doesn't offer fails while no
  // button or key is down.
  const auto route = wheel_route(session, operation);
  if (!route) return std::unexpected(route.error());
  const auto wheel = wheel_window();
  if (!wheel) return std::unexpected(wheel.error());

  const XClient::Geometry screen = client_->geometry(client_->root());
  client_->move_pointer(screen.width / 2, screen.height / 2);
  // The button has to go down before the source below takes the selection, as in a real drag.
  client_->button(true);
  // The wheel ends a drag older than a minute, whatever the driver waits.
  const auto drag_began = std::chrono::steady_clock::now();
  // Empty until the drag is over the wheel's age limit. From then on it adds to an error the
  // likely reason why the wheel stopped answering.
  auto drag_age = [&] {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - drag_began);
    if (age < std::chrono::milliseconds(platform::kDragAgeLimitMs)) return std::string();
    return "; the drag began " + std::to_string(age.count()) + " s ago, and the wheel ends a drag older than " +
           std::to_string(platform::kDragAgeLimitMs / 1000) + " s";
  };
  platform::test::XdndSource source(display(), platform::test::SourceOptions{.data = file_uri_list(files)});
  const std::uint32_t key = modifier_keysym(modifier);
  const bool tap = settings.trigger_mode == desktop::persist::TriggerMode::Tap;
  // Each return from here to the end of the gesture must go through this once. A button or key
  // left down in the X server would spoil the next gesture.
  auto let_go = [&](bool held) {
    if (held) client_->key(key, false);
    client_->button(false);
  };
  // The observer notes the drag when the selection changes hands; a key
  // pressed before that counts as held from the start and opens nothing, so
  // the key is pressed again until the wheel shows.
  bool shown = false;
  for (WaitLimit showing = wait_limit(); !shown && !showing.reached();) {
    // Gives the observer time to note the drag, or the previous release, before the next press.
    std::this_thread::sleep_for(200ms);
    client_->key(key, true);
    if (tap) client_->key(key, false);
    shown = wheel_presented(*wheel, true, kPressAnswer).has_value();
    // In hold mode the key goes up before another try, since a second press without a release
    // would be no new press. That is also why the failure below calls let_go(false): in both modes
    // the key is already up.
    if (!shown && !tap) client_->key(key, false);
    if (!shown && showing.reached()) {
      let_go(false);
      return std::unexpected(std::string(modifier_name(modifier)) + " did not show the wheel (" + showing.describe() +
                             ")\nprogram output:\n" + log());
    }
  }
  // From here the key is down in hold mode and has to stay so until the drop is answered.
  const bool held = !tap;
  // Read only after the wheel is shown, because it is placed just before that; an earlier origin
  // would send the pointer to the wrong spot.
  const auto [ox, oy] = root_origin(*client_, *wheel);

  source.enter(*wheel);
  // The request for the files shows that the wheel has taken note of the drag; pointing before
  // that could meet a ring not yet made for them.
  if (WaitLimit asking = wait_limit(); !testing::wait_until([&] { return source.selection_requests() > 0; }, asking)) {
    let_go(held);
    return std::unexpected("the wheel never asked for the dragged files (" + asking.describe() + ")");
  }
  settle(*wheel);  // the ring of the files is drawn

  // Stops are given in canvas units, one pixel each, so adding the window's origin is enough. The
  // XdndStatus reply confirms that the wheel has handled the new position.
  auto point_at = [&](const WheelStop& stop) -> std::expected<void, std::string> {
    client_->move_pointer(ox + static_cast<int>(std::lround(stop.centre.x)),
                          oy + static_cast<int>(std::lround(stop.centre.y)));
    source.position();
    WaitLimit answer = wait_limit();
    if (!source.wait_message("XdndStatus", answer)) {
      return std::unexpected("the wheel sent no XdndStatus (" + answer.describe() + drag_age() +
                             ")\nprogram output:\n" + log());
    }
    return {};
  };
  // Dwelling on More turns the page once the program has seen the pointer
  // rest there long enough, which on a busy machine may be seconds later: a
  // drop made on the page before runs that page's operation. The page dots
  // say which page shows; the first page's dot has the shown colour once the
  // ring is drawn.
  const std::size_t pages = session.rings.size();
  std::uint32_t shown_dot = 0, other_dot = 0;
  // All dots have to match, not just the one for the page: a look taken while the wheel is half
  // redrawn then counts as not there yet.
  auto page_shown = [&](std::size_t page) {
    const std::vector<std::uint32_t> dots = page_dots(*client_, *wheel, pages);
    if (dots.size() != pages) return false;
    for (std::size_t i = 0; i < pages; ++i) {
      if (dots[i] != (i == page ? shown_dot : other_dot)) return false;
    }
    return true;
  };
  // The two colours are learnt from the first page, so the driver needs no copy of the wheel's
  // palette. A route with no page to turn skips this; one with pages implies at least two dots.
  if (!route->pages.empty()) {
    WaitLimit drawing = wait_limit();
    const bool drawn = testing::wait_until(
        [&] {
          const std::vector<std::uint32_t> dots = page_dots(*client_, *wheel, pages);
          // Equal colours mean the dots are not drawn yet, as the first page's must differ from
          // the rest.
          if (dots.size() != pages || dots[0] == dots[1]) return false;
          shown_dot = dots[0];
          other_dot = dots[1];
          return true;
        },
        drawing);
    if (!drawn) {
      let_go(held);
      return std::unexpected("the wheel drew no page dots (" + drawing.describe() + ")\nprogram output:\n" + log());
    }
  }
  for (const WheelStop& more : route->pages) {
    if (auto pointed = point_at(more); !pointed) {
      let_go(held);
      return pointed;
    }
    WaitLimit turning = wait_limit();
    // Pages count from 0 here and from 1 in the message: resting on More on page 0 waits for index
    // 1, reported as page 2.
    if (!testing::wait_until([&] { return page_shown(more.page + 1); }, turning)) {
      let_go(held);
      return std::unexpected("the wheel did not turn to page " + std::to_string(more.page + 2) +
                             " while the pointer rested on More (" + turning.describe() + drag_age() +
                             ")\nprogram output:\n" + log());
    }
    settle(*wheel);  // the new page is drawn whole
  }
  if (auto pointed = point_at(route->target); !pointed) {
    let_go(held);
    return pointed;
  }
  settle(*wheel);  // the hovered slot is drawn
  if (before_drop) before_drop();
  source.drop();
  WaitLimit finishing = wait_limit();
  const auto finished = source.wait_message("XdndFinished", finishing);
  // Released after the wait whether or not an answer came, so both outcomes below leave no input
  // held.
  let_go(held);
  if (!finished) {
    return std::unexpected("the drop was never finished (" + finishing.describe() + drag_age() +
                           ")\nprogram output:\n" + log());
  }
  // Bit 0 of the second word tells whether the drop was accepted. A refusal is an answer too, so
  // it is kept apart from the missing one above.
  if (((*finished)[1] & 1u) == 0) return std::unexpected("the wheel refused the drop" + drag_age());
  (void)wheel_presented(*wheel, false, kHideLimit);
  // A wheel still visible after kHideLimit does not fail the call, because the drop had already
  // been accepted.
  return {};
}

// Drops at (x, y) inside the window with the real pointer there and the button down, for targets
// that care about the spot. drop_on_window does neither.
std::expected<void, std::string> DesktopDriver::drop_files(const DesktopWindow& window,
                                                           const std::vector<std::filesystem::path>& files, int x,
                                                           int y) {
  if (!ok()) return std::unexpected(error_);
  const auto [ox, oy] = root_origin(*client_, window.id);
  client_->move_pointer(ox + x, oy + y);
  client_->button(true);
  platform::test::XdndSource source(display(), platform::test::SourceOptions{.data = file_uri_list(files)});
  source.enter(window.id);
  // XDND positions are root coordinates, so the window's origin is added just as for the pointer.
  source.position_at(ox + x, oy + y);
  WaitLimit answer = wait_limit();
  const auto status = source.wait_message("XdndStatus", answer);
  if (!status) {
    client_->button(false);
    return std::unexpected("the window sent no XdndStatus (" + answer.describe() + ")");
  }
  if (((*status)[1] & 1u) == 0) {
    // A target that refuses gets a leave and no drop; this ends the drag on its side, and the
    // button can then be released.
    source.leave();
    client_->button(false);
    return std::unexpected(std::string("the window does not take the files"));
  }
  source.drop();
  WaitLimit finishing = wait_limit();
  const auto finished = source.wait_message("XdndFinished", finishing);
  client_->button(false);
  if (!finished) return std::unexpected("the drop was never finished (" + finishing.describe() + ")");
  if (((*finished)[1] & 1u) == 0) return std::unexpected(std::string("the window refused the drop"));
  return {};
}

std::expected<void, std::string> DesktopDriver::drop_on_window(const DesktopWindow& window,
                                                              const std::vector<std::filesystem::path>& files) {
  if (!ok()) return std::unexpected(error_);
  // Sends the messages alone: no pointer moves and no button goes down, so the place of the drop
  // is not chosen here.
  platform::test::XdndSource source(display(), platform::test::SourceOptions{.data = file_uri_list(files)});
  source.enter(window.id);
  source.position();
  WaitLimit answer = wait_limit();
  const auto status = source.wait_message("XdndStatus", answer);
  if (!status) return std::unexpected("the window sent no XdndStatus (" + answer.describe() + ")");
  if (((*status)[1] & 1u) == 0) return std::unexpected(std::string("the window does not take the files"));
  source.drop();
  WaitLimit finishing = wait_limit();
  const auto finished = source.wait_message("XdndFinished", finishing);
  if (!finished) return std::unexpected("the drop was never finished (" + finishing.describe() + ")");
  if (((*finished)[1] & 1u) == 0) return std::unexpected(std::string("the window refused the drop"));
  settle(window);
  return {};
}

void DesktopDriver::focus(const DesktopWindow& window) {
  // Sets the focus directly, without asking the window manager. The sync makes sure the server has
  // handled it before the caller's next key is sent.
  xcb_set_input_focus(client_->c(), XCB_INPUT_FOCUS_PARENT, window.id, XCB_CURRENT_TIME);
  client_->sync();
}

bool DesktopDriver::has_focus(const DesktopWindow& window) {
  XReply<xcb_get_input_focus_reply_t> focused(
      xcb_get_input_focus_reply(client_->c(), xcb_get_input_focus(client_->c()), nullptr));
  if (!focused) return false;
  // The focus may sit on a window inside the given one, so the parents are followed up to the
  // root. When the focus is in X's PointerRoot mode its value is no real window, the query fails,
  // and the answer is false.
  for (xcb_window_t w = focused->focus; w != XCB_NONE && w != client_->root();) {
    if (w == window.id) return true;
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(client_->c(), xcb_query_tree(client_->c(), w), nullptr));
    if (!tree) return false;
    w = tree->parent;
  }
  return false;
}

void DesktopDriver::click(const DesktopWindow& window, int x, int y, std::uint8_t button) {
  focus(window);
  // Asks for the origin anew rather than using window.x and window.y, which date from when the
  // window was listed.
  const auto [ox, oy] = root_origin(*client_, window.id);
  client_->move_pointer(ox + x, oy + y);
  client_->button(true, button);
  client_->button(false, button);
}

void DesktopDriver::double_click(const DesktopWindow& window, int x, int y) {
  focus(window);
  const auto [ox, oy] = root_origin(*client_, window.id);
  client_->move_pointer(ox + x, oy + y);
  // Both clicks go out without a pause, to stay within the time a toolkit allows for a double
  // click.
  for (int i = 0; i < 2; ++i) {
    client_->button(true, 1);
    client_->button(false, 1);
  }
  client_->sync();
}

void DesktopDriver::press_move_release(const DesktopWindow& window, int x, int y, int dx, int dy) {
  // Turns the offset into an end point: from (10, 20) by (30, 0) the release falls on (40, 20).
  drag(window, x, y, x + dx, y + dy);
}

std::expected<void, std::string> DesktopDriver::drag_window_by(const DesktopWindow& window, int x, int y, int dx,
                                                               int dy) {
  focus(window);
  const auto [ox, oy] = root_origin(*client_, window.id);
  client_->move_pointer(ox + x, oy + y);
  client_->button(true, 1);
  // Once the move has begun the window manager holds the pointer, and a
  // grab of ours fails.
  WaitLimit limit(kWaitLimit, [pid = window_manager_pid_] { return pid > 0 && process_stopped(pid); });
  // Moving before the window manager has taken over would leave the window behind, so the pointer
  // rests until our own grab is refused.
  const bool taken = testing::wait_until(
      [&] {
        XReply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
            client_->c(),
            xcb_grab_pointer(client_->c(), 0, client_->root(), XCB_EVENT_MASK_NO_EVENT, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr));
        // Success means nobody held the pointer. The grab is given back at once, since keeping it
        // would stop the window manager from taking it.
        if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
          xcb_ungrab_pointer(client_->c(), XCB_CURRENT_TIME);
          client_->sync();
          return false;
        }
        // No reply at all is a failed request, not a refused grab, and must not pass for a move
        // that began.
        return grab != nullptr;
      },
      limit);
  for (int step = 1; step <= 4; ++step) {
    std::this_thread::sleep_for(kKeyGap);
    // Multiplying before dividing makes the last step land exactly: dx = 10 gives 2, 5, 7 and 10.
    client_->move_pointer(ox + x + dx * step / 4, oy + y + dy * step / 4);
  }
  std::this_thread::sleep_for(kKeyGap);
  client_->button(false, 1);
  // Checked only after the button is up, so a move that never began leaves nothing pressed either.
  if (!taken) return std::unexpected("no window move began (" + limit.describe() + ")");
  return {};
}

std::pair<int, int> DesktopDriver::pointer() {
  XReply<xcb_query_pointer_reply_t> r(
      xcb_query_pointer_reply(client_->c(), xcb_query_pointer(client_->c(), client_->root()), nullptr));
  if (!r) return {0, 0};
  return {r->root_x, r->root_y};
}

// Goes in eight steps 20 ms apart, so the program sees a movement with points between and not one
// jump. The last step is exactly (x1, y1).
void DesktopDriver::drag(const DesktopWindow& window, int x0, int y0, int x1, int y1) {
  focus(window);
  const auto [ox, oy] = root_origin(*client_, window.id);
  client_->move_pointer(ox + x0, oy + y0);
  client_->button(true, 1);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    client_->move_pointer(ox + x0 + (x1 - x0) * i / kSteps, oy + y0 + (y1 - y0) * i / kSteps);
    client_->sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  client_->button(false, 1);
  client_->sync();
}

std::expected<void, std::string> DesktopDriver::type(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Printable ASCII and the line feed are accepted. The check comes character by character, so
    // what stood before a refused byte has already been typed.
    if (c != '\n' && (c < 0x20 || c > 0x7e)) {
      return std::unexpected("cannot type byte " + std::to_string(c));
    }
    // For printable ASCII the X keysym equals the character code; a line feed has no such key and
    // is typed as Return.
    const auto found = client_->find_key(c == '\n' ? kReturn : c);
    if (!found) return std::unexpected(std::string("no key types '") + ch + "'");
    // Shift is held around this one key, so a capital does not affect the character after it.
    if (found->shifted) key_event(platform::test::kShiftL, true);
    std::this_thread::sleep_for(kKeyGap);
    client_->key_code(found->code, true);
    std::this_thread::sleep_for(kKeyGap);
    client_->key_code(found->code, false);
    if (found->shifted) key_event(platform::test::kShiftL, false);
  }
  return {};
}

void DesktopDriver::press_key(std::uint32_t keysym, const std::vector<Modifier>& held) {
  for (const Modifier m : held) key_event(modifier_keysym(m), true);
  key_event(keysym, true);
  key_event(keysym, false);
  // Released in the reverse order of pressing, so the modifier pressed first is the last to go up.
  for (auto m = held.rbegin(); m != held.rend(); ++m) key_event(modifier_keysym(*m), false);
}

// Key events a few milliseconds apart, as from a hand: the program's key
// watcher takes two events of one millisecond at one address for the same
// event reported twice.
void DesktopDriver::key_event(std::uint32_t keysym, bool press) {
  std::this_thread::sleep_for(kKeyGap);
  client_->key(keysym, press);
}

std::expected<std::string, std::string> DesktopDriver::clipboard_text() {
  // The answer is delivered to a window, so a hidden one is made for this request. Its id also
  // tells this answer from those meant for another window.
  const xcb_window_t requestor = client_->create_window(0, 0, 1, 1, false);
  const xcb_atom_t property = client_->atom("QV_DRIVER_CLIPBOARD");
  xcb_convert_selection(client_->c(), requestor, client_->atom("CLIPBOARD"), client_->atom("UTF8_STRING"),
                        property, XCB_CURRENT_TIME);
  client_->sync();
  std::expected<std::string, std::string> text = std::unexpected(std::string("nobody answered for the clipboard"));
  // An owner answers a request at once or has lost it; the callers ask
  // again, so one request is not waited for as long as a window is.
  for (WaitLimit limit = wait_limit(std::chrono::seconds(10));;) {
    if (limit.reached()) {
      text = std::unexpected("nobody answered for the clipboard (" + limit.describe() + ")");
      break;
    }
    XReply<xcb_generic_event_t> event = client_->next_event(kWaitStep);
    if (!event || (event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
    if (notify.requestor != requestor) continue;
    // No property means that the clipboard has no owner or that its owner can't give the text as
    // UTF-8.
    if (notify.property == XCB_NONE) {
      text = std::unexpected(std::string("the clipboard holds no text"));
      break;
    }
    XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        client_->c(), xcb_get_property(client_->c(), 1, requestor, property, XCB_ATOM_ANY, 0, 1 << 24), nullptr));
    // INCR announces a transfer in chunks, used for large contents; the property then holds no
    // text, so reading it as the result would be wrong.
    if (!r || r->type == client_->atom("INCR")) {
      text = std::unexpected(std::string("the clipboard text came in pieces, which this driver does not read"));
    } else {
      text = std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    }
    break;
  }
  // The loop is left by break and not by return, so the window is destroyed on every way out.
  xcb_destroy_window(client_->c(), requestor);
  client_->sync();
  return text;
}

std::expected<void, std::string> DesktopDriver::screenshot(const DesktopWindow& window,
                                                           const std::filesystem::path& png) {
  // Waits for the picture to come to rest, so that the file does not show a half-finished redraw.
  settle(window.id);
  return save_window_png(client_->c(), window.id, png);
}

// Asks the program to close the window, as a window manager's close button does. The call doesn't
// wait, and the program may answer with a question of its own.
void DesktopDriver::close(const DesktopWindow& window) {
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = window.id;
  close.type = client_->atom("WM_PROTOCOLS");
  close.data.data32[0] = client_->atom("WM_DELETE_WINDOW");
  close.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(client_->c(), 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
  client_->sync();
}

// The exit code comes back only if the program handles the signal and quits by itself; one that
// dies of it is reported as an error.
std::expected<int, std::string> DesktopDriver::stop(int signal) {
  if (pid_ <= 0) return std::unexpected(std::string("the program is not running"));
  ::kill(pid_, signal);
  return wait_for_exit();
}

std::expected<int, std::string> DesktopDriver::wait_for_exit() {
  if (pid_ <= 0) return std::unexpected(std::string("the program is not running"));
  int status = 0;
  pid_t done = 0;
  WaitLimit limit = wait_limit();
  testing::wait_until(
      [&] {
        // Zero means it is still running. Asking without blocking leaves the limit in charge of
        // how long this takes.
        done = ::waitpid(pid_, &status, WNOHANG);
        return done != 0;
      },
      limit);
  // Past the limit the program is killed and reaped here, so that nothing is left for the
  // destructor and the log is complete when it is read.
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return std::unexpected("the program did not quit (" + limit.describe() + ")\nprogram output:\n" + log());
  }
  pid_ = -1;
  // A non-zero exit code is a result for the caller to judge; only an end by signal, such as a
  // crash, counts as an error.
  if (!WIFEXITED(status)) {
    return std::unexpected("the program ended by signal " + std::to_string(WTERMSIG(status)) +
                           "\nprogram output:\n" + log());
  }
  return WEXITSTATUS(status);
}

}  // namespace quorvanta::testing
