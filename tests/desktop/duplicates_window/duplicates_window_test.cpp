// The duplicates window in the real program: photos made here are dropped
// with Ctrl held on "Find duplicates" (the Tools wheel's second page), the
// window scans them, and what it does is checked on disk.
#include <gtest/gtest.h>

#include <QImage>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/duplicates/duplicates_fixture.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

fs::path shot_path(const std::string& name) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("duplicates-" + name + ".png");
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The threads (by their kernel names) of the processes whose HOME is `home`:
// the program under test and nothing else running on the machine.
std::multiset<std::string> program_threads(const fs::path& home) {
  std::multiset<std::string> names;
  const std::string wanted = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string environ = read_text(process.path() / "environ");
    bool ours = false;
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = environ.find('\0', at);
      if (environ.compare(at, end - at, wanted) == 0) ours = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (!ours) continue;
    for (const auto& task : fs::directory_iterator(process.path() / "task", ec)) {
      std::string comm = read_text(task.path() / "comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      names.insert(comm);
    }
  }
  return names;
}

// Drops the files with Ctrl on "Find duplicates" and waits for the window
// titled `title`, focused, once the Trash check and thumbnails are in.
std::expected<DesktopWindow, std::string> open_duplicates(DesktopDriver& desktop, const std::vector<fs::path>& files,
                                                          std::string_view title) {
  if (!desktop.ok()) return std::unexpected(desktop.error());
  if (!desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) return std::unexpected("no main window");
  if (auto dropped = desktop.drag_to_operation(files, Modifier::Ctrl, "tool.image.duplicates"); !dropped) {
    return std::unexpected(dropped.error());
  }
  auto window = desktop.wait_for_window(title, WindowSize{1000, 700});
  if (!window) return std::unexpected(window.error() + desktop.log());
  desktop.focus(*window);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  desktop.settle(*window);
  return window;
}

void shot(DesktopDriver& desktop, const DesktopWindow& window, const std::string& name) {
  const auto saved = desktop.screenshot(window, shot_path(name));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_GT(png_colour_count(shot_path(name)), 1u) << name;
}

void expect_clean_exit(DesktopDriver& desktop) {
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

struct Photos {
  PhotoDir dir;
  fs::path a = dir / "Pictures" / "a.jpg";
  fs::path b = dir / "Pictures" / "b.jpg";
  fs::path copy = dir / "Downloads" / "a.jpg";
  Photos() {
    make_photo(a, 160, 120, 61);
    make_photo(b, 160, 120, 62);
    fs::create_directories(dir / "Downloads");
    fs::copy_file(a, copy);
  }
};

TEST(DuplicatesWindow, ADropOpensTheWindowThatScansThePhotos) {
  Photos photos;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  const auto window = open_duplicates(desktop, {photos.a, photos.b, photos.copy}, "Duplicates · 3 photos");
  ASSERT_TRUE(window) << window.error();
  shot(desktop, *window, "scanned");
  expect_clean_exit(desktop);
}

TEST(DuplicatesWindow, ClosingDuringAScanStopsItsThread) {
  PhotoDir dir;
  make_photo(dir / "many" / "base.jpg", 1600, 1200, 46);
  const std::string base = read_text(dir / "many" / "base.jpg");
  // Distinct files that all need decoding: bytes after the end of the JPEG.
  std::vector<fs::path> files;
  for (int i = 0; i < 300; ++i) files.push_back(dir.write("many/p" + std::to_string(i) + ".jpg", base + std::to_string(i)));
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  const auto dropped = desktop.drag_to_operation({dir / "many"}, Modifier::Ctrl, "tool.image.duplicates");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window("Duplicates · 1 folder", WindowSize{1000, 700});
  ASSERT_TRUE(window) << window.error() << desktop.log();
  ASSERT_TRUE(wait_until([&] { return program_threads(desktop.home()).contains("quorvanta-dupli"); }))
      << "the scan ended before the window could be closed";
  desktop.close(*window);
  EXPECT_TRUE(wait_until([&] { return !program_threads(desktop.home()).contains("quorvanta-dupli"); }));
  for (const fs::path& f : files) EXPECT_TRUE(fs::exists(f)) << f;
  expect_clean_exit(desktop);
}

// A copy in Downloads and a look-alike (the same picture, smaller and
// recompressed) beside the photo.
struct PhotosWithLookAlike : Photos {
  fs::path small = dir / "Pictures" / "a small.jpg";
  PhotosWithLookAlike() {
    EXPECT_TRUE(run_ok("convert " + quoted(a) + " -resize 50% -quality 70 " + quoted(small)));
  }
};

std::string trash_list(const DesktopDriver& desktop) {
  return run_output("XDG_DATA_HOME=" + quoted(desktop.home() / ".local/share") + " trash-list").value_or("(failed)");
}

class DuplicatesWindowTheme : public ::testing::TestWithParam<std::string> {};

TEST_P(DuplicatesWindowTheme, MovesTheCopyToTheTrashAndPutsItBack) {
  const std::string theme = GetParam();
  PhotosWithLookAlike photos;
  const std::string keeper_bytes = read_text(photos.a);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = R"({"appearance": ")" + theme + R"("})"});
  const auto window = open_duplicates(desktop, {photos.a, photos.small, photos.copy}, "Duplicates · 3 photos");
  ASSERT_TRUE(window) << window.error();
  // The window's controls are there once the scan has answered; a busy
  // machine may take a while.
  const auto shows = [&](const std::string& name, std::string_view phrase) {
    desktop.settle(*window);
    shot(desktop, *window, name);
    return shot_reads(shot_path(name), phrase);
  };
  ASSERT_TRUE(wait_until([&] { return shows("grid-" + theme, "2 groups"); })) << desktop.log();

  // Shift+Tab from the start wraps to the last control, "Move to Trash".
  desktop.press_key(0xff09 /* Tab */, {Modifier::Shift});
  desktop.press_key(0x20 /* space */);
  ASSERT_TRUE(wait_until([&] { return shows("confirm-" + theme, "You can put them back"); })) << desktop.log();
  // The question has the keyboard: Enter confirms it.
  desktop.press_key(0xff0d /* Return */);
  ASSERT_TRUE(wait_until([&] { return !fs::exists(photos.copy); })) << desktop.log();
  EXPECT_EQ(read_text(photos.a), keeper_bytes);
  const std::string listed = trash_list(desktop);
  EXPECT_NE(listed.find(photos.copy.string()), std::string::npos) << listed;
  desktop.settle(*window);
  shot(desktop, *window, "moved-" + theme);

  // "Put back", beside the result sentence at the top.
  desktop.click(*window, 243, 63);
  ASSERT_TRUE(wait_until([&] { return fs::exists(photos.copy); })) << desktop.log();
  EXPECT_EQ(read_text(photos.copy), keeper_bytes);
  EXPECT_EQ(trash_list(desktop).find(photos.copy.string()), std::string::npos);
  desktop.settle(*window);
  shot(desktop, *window, "put-back-" + theme);

  // The look-alikes, and their comparison.
  desktop.press_key(0xff54 /* Down */);
  desktop.settle(*window);
  shot(desktop, *window, "look-alikes-" + theme);
  desktop.click(*window, 367, 568);  // the look-alike's "Compare"
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  desktop.settle(*window);
  shot(desktop, *window, "compare-" + theme);

  // Dragging the keeper's picture pans both pictures alike.
  desktop.drag(*window, 480, 370, 540, 410);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  desktop.settle(*window);
  shot(desktop, *window, "compare-panned-" + theme);
  const QImage before(QString::fromStdString(shot_path("compare-" + theme).string()));
  const QImage after(QString::fromStdString(shot_path("compare-panned-" + theme).string()));
  const auto changed = [&](int x0, int x1) {
    int n = 0;
    for (int y = 200; y < 540; y += 2) {
      for (int x = x0; x < x1; x += 2) n += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    }
    return n;
  };
  const int keeper_pane = changed(320, 640), other_pane = changed(660, 980);
  EXPECT_GT(keeper_pane, 1000);
  EXPECT_GT(other_pane, 1000);
  // The same shift on both sides: a moved point of one pane shows at the
  // same offset in the other.
  EXPECT_EQ(after.pixel(480 + 60, 370 + 40), before.pixel(480, 370));
  EXPECT_EQ(after.pixel(480 + 337 + 60, 370 + 40), before.pixel(480 + 337, 370));

  expect_clean_exit(desktop);
}

TEST(DuplicatesWindow, ACopyEditedAfterTheScanStaysInPlace) {
  Photos photos;
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  const auto window = open_duplicates(desktop, {photos.a, photos.b, photos.copy}, "Duplicates · 3 photos");
  ASSERT_TRUE(window) << window.error();
  const std::string edited = read_text(photos.copy) + "edited";
  photos.dir.write("Downloads/a.jpg", edited);
  desktop.press_key(0xff09 /* Tab */, {Modifier::Shift});
  desktop.press_key(0x20);
  desktop.settle(*window);
  desktop.press_key(0x20);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  desktop.settle(*window);
  shot(desktop, *window, "changed");
  EXPECT_EQ(read_text(photos.copy), edited);
  EXPECT_EQ(trash_list(desktop).find(photos.copy.string()), std::string::npos);
  expect_clean_exit(desktop);
}

INSTANTIATE_TEST_SUITE_P(Themes, DuplicatesWindowTheme, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quorvanta::testing
