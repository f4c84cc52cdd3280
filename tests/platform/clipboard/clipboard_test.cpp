// The clipboard service on a private Xvfb, read back with xclip as a file
// manager would paste; the Wayland road through fake wl-copy and wl-paste;
// and the bounded waits with a display server or backend that never answers.
#include "platform/clipboard/clipboard_service.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/error/io_error.h"
#include "platform/clipboard/clipboard_paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace quorvanta::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared by two tests: the parent puts this name on the child's command line with the path to copy
// as its value, and the child test skips itself when the variable is unset.
constexpr const char* kHandOffChild = "QV_CLIPBOARD_HAND_OFF_CHILD";

// Sets an environment variable for its lifetime (nothing: unset).
class ScopedEnv {
 public:
  // The old value is copied into a string because the pointer from getenv may go stale once the
  // variable is set again. Only the pointer to the name is kept, so the name must outlive this
  // object, as a string literal does.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  // Puts back what the constructor found. A variable that was set but empty comes back empty, not
  // unset, because old_ then holds an empty string. Nested scopes on one name work because they
  // unwind in reverse order.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  // A copy would restore the variable a second time, at the end of its own lifetime.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The status stays -1 when the command could not be started, and is also -1 when its shell was
// ended by a signal.
struct CommandRun {
  int status = -1;
  std::string output;
};

// Runs a command line built by the test from its own paths.
CommandRun run(const std::string& command) {
  CommandRun result;
  // The command goes through the shell, so variable prefixes, quotes and redirections work. Only
  // standard output is captured; callers that want error text add 2>&1.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
  // Reached only after the output has been read to its end, so a command with more output than the
  // pipe holds is not blocked or cut off while it is waited for.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The ten-second limit ends an xclip whose selection owner never answers. The exit status is
// dropped, but error text is merged into the result, so a failed paste shows up in the caller's
// comparison.
std::string paste(const std::string& type) {
  return run("timeout 10 xclip -selection clipboard -t '" + type + "' -o 2>&1").output;
}

class ClipboardX11 : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test talks to a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(xvfb.ok()) << xvfb.error(); }

  // Must be declared before display, whose initializer asks it for the display name. Destruction
  // runs the other way, so DISPLAY is restored before the server object goes.
  quorvanta::testing::Xvfb xvfb;
  ScopedEnv display{"DISPLAY", xvfb.display()};
  // A value inherited from the session running the tests could lead the service to wl-copy instead
  // of this X server.
  ScopedEnv no_wayland{"WAYLAND_DISPLAY", std::nullopt};
  quorvanta::testing::TempDir tmp;
};

TEST_F(ClipboardX11, PlacesFilesAndFoldersAndSkipsTheRest) {
  const fs::path file = tmp.write("a.jpg", "jpeg");
  fs::create_directory(tmp / "dir");
  // A FIFO exists and has a canonical path, so it can only be refused for its type.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_symlink(file, tmp / "link.jpg");
  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  const auto outcome = clipboard_service_copy_paths(*service, {tmp / "link.jpg", tmp / "dir", tmp / "pipe"});
  ASSERT_TRUE(outcome) << outcome.error();
  // Expected paths are canonical too, since the temporary directory may itself be reached through
  // a link.
  const fs::path dir = fs::canonical(tmp / "dir");
  const fs::path target = fs::canonical(file);
  // The link is replaced by its target, and the order of the request is kept: link first, folder
  // second.
  EXPECT_EQ(outcome->placed, (std::vector<fs::path>{target, dir}));
  ASSERT_EQ(outcome->skipped.size(), 1U);
  EXPECT_EQ(outcome->skipped[0].first, tmp / "pipe");
  EXPECT_EQ(outcome->skipped[0].second, "not a regular file or directory");
  // Entries are separated by a line feed with none after the last, and the exact comparisons below
  // depend on that.
  const std::string uris = "file://" + target.string() + "\nfile://" + dir.string();
  EXPECT_EQ(paste("text/uri-list"), uris);
  // A paste into a file manager copies; a paste into a text field gives the paths.
  EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + uris);
  EXPECT_EQ(paste("UTF8_STRING"), target.string() + "\n" + dir.string());
  EXPECT_EQ(paste("text/plain"), target.string() + "\n" + dir.string());
  // TARGETS is the X11 request by which a client asks the selection owner which formats it offers.
  const std::string targets = paste("TARGETS");
  for (const char* name : {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING", "text/plain"}) {
    EXPECT_NE(targets.find(name), std::string::npos) << name << " in " << targets;
  }
}

// Every spelling of a path is classified by the path realpath gives, or
// fails with realpath's own error; entries of one folder share its lookup.
TEST(ClipboardPaths, CanonicalFormsMatchRealpath) {
  quorvanta::testing::TempDir tmp;
  const fs::path file = tmp.write("a.jpg", "jpeg");
  fs::create_directories(tmp / "dir" / "sub");
  tmp.write("dir/b.txt", "b");
  fs::create_symlink(file, tmp / "link.jpg");
  fs::create_symlink(tmp / "dir", tmp / "linkdir");
  // The link text is relative to dir, so dir/up leads to dir/sub/.., which is dir itself.
  // dir/up/b.txt must therefore come out as dir/b.txt, while dropping ".." by text alone would not
  // show that.
  fs::create_symlink("sub/..", tmp / "dir" / "up");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  const fs::path cwd = fs::current_path();
  // The relative spellings need this working directory. It belongs to the whole process, so it is
  // put back below, before any check and before the temporary directory is removed.
  fs::current_path(tmp.path());
  const std::vector<fs::path> spellings{
      "a.jpg",          "./a.jpg",        "dir/b.txt",     "linkdir/b.txt", "linkdir/../a.jpg", "link.jpg",
      "dir/",           "dir/.",          "dir/..",        "dir//b.txt",    "dir/up",           "dir/up/b.txt",
      "dir/sub/../b.txt", "dangling",     "missing",       "a.jpg/x",       "linkdir",          tmp.path(),
      tmp / "dir" / "b.txt", "/"};
  // Runs in the same working directory as the realpath calls below; otherwise the two would
  // resolve the relative spellings against different folders.
  const ClassifiedPaths classified = classify_clipboard_paths(spellings);
  ClassifiedPaths expected;
  for (const fs::path& path : spellings) {
    // With a null buffer realpath allocates the result, which the loop frees after copying it.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
      expected.rejected.emplace_back(path, core::IoError::from_errno(errno).message());
      continue;
    }
    expected.accepted.emplace_back(resolved);
    std::free(resolved);
  }
  fs::current_path(cwd);
  // Repeats count: several spellings lead to dir/b.txt, and each must yield its own entry in the
  // order given.
  EXPECT_EQ(classified.accepted, expected.accepted);
  EXPECT_EQ(classified.rejected, expected.rejected);
  // Guards against both sides failing alike on more entries. The first two do not exist in the
  // end, and the third uses a regular file as a folder.
  EXPECT_EQ(classified.rejected.size(), 3U);  // dangling, missing, a.jpg/x
}

TEST_F(ClipboardX11, NamesAreEncodedAndLineBreaksRefused) {
  // Holds a space, a percent sign and a hash, which must become %20, %25 and %23 in the URI.
  const fs::path odd = tmp.write("a b%#.txt", "odd");
  const fs::path broken = tmp.write("two\nlines.txt", "x");
  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  const auto outcome = clipboard_service_copy_paths(*service, {odd, broken});
  // One usable path is enough for success; the refused one is only reported as skipped.
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->placed, std::vector<fs::path>{fs::canonical(odd)});
  ASSERT_EQ(outcome->skipped.size(), 1U);
  EXPECT_EQ(outcome->skipped[0].second, "clipboard path contains a line break");
  EXPECT_EQ(paste("text/uri-list"), "file://" + fs::canonical(tmp.path()).string() + "/a%20b%25%23.txt");

  // With no usable path left the request fails as a whole, and its error lists each path as it was
  // given with its reason, joined by semicolons.
  const auto none = clipboard_service_copy_paths(*service, {tmp / "missing.txt", broken});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No selected paths can be placed on the clipboard: " + (tmp / "missing.txt").string() +
                              ": No such file or directory (os error 2); " + broken.string() +
                              ": clipboard path contains a line break");
}

TEST_F(ClipboardX11, TextsSmallAndLarge) {
  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  ASSERT_TRUE(clipboard_service_request(*service, "Grüße, 42"));
  EXPECT_EQ(paste("UTF8_STRING"), "Grüße, 42");
  // Larger than one request: sent in pieces.
  std::string large;
  // Numbered lines make a lost, repeated or swapped piece change the text, which equal lines would
  // hide.
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(clipboard_service_request(*service, large));
  EXPECT_EQ(paste("text/plain;charset=utf-8"), large);
}

TEST_F(ClipboardX11, LargeFileListsComeBackInPieces) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 3000; ++i) {
    // Each name has 55 to 58 characters, so 3000 of them come to over 170,000 bytes before folders
    // and URI prefixes are added.
    paths.push_back(tmp / ("a-rather-long-file-name-so-that-the-list-is-large-" + std::to_string(i) + ".txt"));
    // The temporary stream closes at the end of the statement, so the file exists before the copy
    // and descriptors do not pile up.
    std::ofstream(paths.back()) << i;
  }
  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  const auto outcome = clipboard_service_copy_paths(*service, paths);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->placed.size(), paths.size());
  EXPECT_TRUE(outcome->skipped.empty());
}

TEST_F(ClipboardX11, HandedOffContentOutlivesTheProcessThatSetIt) {
  const fs::path file = tmp.write("kept.png", "png");
  // Starts this same test binary again with only the child test selected. run() reads until every
  // holder of the pipe has closed it, so a process left behind to serve the clipboard must not
  // keep the child's standard output, or this call would not return.
  const CommandRun child = run(std::string(kHandOffChild) + "=" + file.string() + " " +
                               fs::read_symlink("/proc/self/exe").string() +
                               " --gtest_filter=ClipboardHandOffChild.* 2>&1");
  ASSERT_EQ(child.status, 0) << child.output;
  // A status of 0 is not enough: a child that skipped its test, or matched none, also exits with
  // 0.
  ASSERT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  // The child has been waited for by now, so the answer must come from something that outlived it.
  EXPECT_EQ(paste("text/uri-list"), "file://" + fs::canonical(file).string());
}

// The other half of the test above, meant to run in its own process. In an ordinary run the
// variable is unset and it skips.
TEST(ClipboardHandOffChild, CopiesAndExits) {
  const char* path = std::getenv(kHandOffChild);
  if (!path) GTEST_SKIP() << "run by ClipboardX11.HandedOffContentOutlivesTheProcessThatSetIt";
  ClipboardOptions options;
  options.mode = ClipboardMode::HandedOff;
  auto service = start_clipboard_service(options);
  ASSERT_TRUE(service) << service.error();
  const auto outcome = clipboard_service_copy_paths(*service, {path});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->placed, std::vector<fs::path>{fs::canonical(path)});
}

TEST_F(ClipboardX11, ServiceEndsWithItsDisplayAndLaterRequestsSayStopped) {
  // A second server, so that the fixture's own stays up; the optional lets the test end it midway.
  std::optional<quorvanta::testing::Xvfb> own(std::in_place);
  ASSERT_TRUE(own->ok());
  ScopedEnv display_of_own("DISPLAY", own->display());
  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  own.reset();  // the display server goes away
  // Leaves the service time to notice the lost connection before the request arrives.
  std::this_thread::sleep_for(100ms);
  const auto answer = clipboard_service_request(*service, "late");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Clipboard ownership service stopped");
}

TEST(Clipboard, NoDisplayMeansNoClipboard) {
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const auto service = start_clipboard_service();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(),
            "No clipboard is available in this session: $DISPLAY variable not set and no value was provided explicitly");
}

// A display server that accepts the connection and never says a word.
TEST(Clipboard, SilentServerFailsStartUpInBoundedTime) {
  quorvanta::testing::TempDir tmp;
  const std::string socket_path = (tmp / "silent").string();
  // The socket listens but never accepts. The kernel still completes the connection from the
  // backlog, so the client connects and then waits for a handshake reply that does not come.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ScopedEnv display("DISPLAY", socket_path);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ClipboardOptions options;
  // This value reappears in the expected message as 300 ms, so the two change together.
  options.timeout = 300ms;
  // The listener has to stay open during this call; closing it earlier would break the connection
  // and replace the silence with an error.
  const auto service = start_clipboard_service(options);
  ::close(listener);
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(),
            "No clipboard is available in this session: X11 connection handshake failed (300 ms X reply deadline exceeded)");
}

// A backend stuck in a write: the caller gets its answer when the wait ends.
class StuckBackend final : public ClipboardBackend {
 public:
  std::expected<void, std::string> set_text(const std::string&) override {
    // Five times the 200 ms the test allows, so the answer cannot arrive in time, yet the write
    // still ends by itself.
    std::this_thread::sleep_for(1s);
    return {};
  }
  std::expected<void, std::string> set_file_list(const std::string&) override { return {}; }
  std::expected<std::string, std::string> get_file_list() override { return std::string(); }
};

TEST(Clipboard, RequestsWaitABoundedTime) {
  ClipboardOptions options;
  options.timeout = 200ms;
  // The factory hands over the backend directly, so the test sets up no display variables.
  auto service = start_clipboard_service_with(
      [](const ClipboardOptions&) -> std::expected<std::unique_ptr<ClipboardBackend>, std::string> {
        return std::make_unique<StuckBackend>();
      },
      options);
  ASSERT_TRUE(service);
  const auto answer = clipboard_service_request(*service, "text");
  ASSERT_FALSE(answer);
  // A timed-out request gives the same text as a service that has ended, so callers cannot tell
  // the two apart by message.
  EXPECT_EQ(answer.error(), "Clipboard ownership service stopped");
}

TEST(Clipboard, WaylandGoesThroughWlCopyAndWlPaste) {
  quorvanta::testing::TempDir tmp;
  fs::create_directory(tmp / "bin");
  // wl-copy keeps what it was given and its arguments; wl-paste prints it.
  tmp.write("bin/wl-copy", "#!/bin/sh\necho \"$@\" >> \"" + (tmp / "argv").string() + "\"\ncat > \"" +
                               (tmp / "content").string() + "\"\n");
  tmp.write("bin/wl-paste", "#!/bin/sh\necho \"$@\" >> \"" + (tmp / "argv").string() + "\"\ncat \"" +
                                (tmp / "content").string() + "\"\n");
  // The scripts are written as plain files and need the execute permission to be started as
  // commands.
  fs::permissions(tmp / "bin/wl-copy", fs::perms::owner_all);
  fs::permissions(tmp / "bin/wl-paste", fs::perms::owner_all);
  // The fakes come first so they win over installed tools; the rest of the path stays because the
  // scripts call cat.
  ScopedEnv path("PATH", (tmp / "bin").string() + ":" + std::getenv("PATH"));
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  const fs::path file = tmp.write("shot 1.png", "png");

  auto service = start_clipboard_service();
  ASSERT_TRUE(service) << service.error();
  const auto outcome = clipboard_service_copy_paths(*service, {file});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->placed, std::vector<fs::path>{fs::canonical(file)});
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "content"),
            "file://" + fs::canonical(tmp.path()).string() + "/shot%201.png");
  ASSERT_TRUE(clipboard_service_request(*service, "hello"));
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "content"), "hello");
  // The log is appended to, so it shows the order of calls: the file list is written and then read
  // back through wl-paste, while the text is written without a read back.
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "argv"),
            "--type text/uri-list\n--no-newline --type text/uri-list\n--type text/plain;charset=utf-8\n");
}

TEST(Clipboard, WaylandWithoutWlClipboardSaysSo) {
  quorvanta::testing::TempDir tmp;
  // The path holds only an empty directory, so wl-copy cannot be found even where it is installed.
  ScopedEnv path("PATH", tmp.path().string());
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  const auto service = start_clipboard_service();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "No clipboard is available in this session: wl-copy: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvanta::platform
