// The duplicates window in the real program: photos made here are dropped
// with Ctrl held on "Find duplicates" (the Tools wheel's second page), the
// window scans them, and what it does is checked on disk.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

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

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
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
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  const auto dropped = desktop.drag_to_operation({photos.a, photos.b, photos.copy}, Modifier::Ctrl,
                                                 "tool.image.duplicates");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window("Duplicates · 3 photos", WindowSize{1000, 700});
  ASSERT_TRUE(window) << window.error() << desktop.log();
  const auto saved = desktop.screenshot(*window, shot_path("scanned"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_GT(png_colour_count(shot_path("scanned")), 1u);
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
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
  ASSERT_TRUE(eventually([&] { return program_threads(desktop.home()).contains("quorvanta-dupli"); }))
      << "the scan ended before the window could be closed";
  desktop.close(*window);
  EXPECT_TRUE(eventually([&] { return !program_threads(desktop.home()).contains("quorvanta-dupli"); }));
  for (const fs::path& f : files) EXPECT_TRUE(fs::exists(f)) << f;
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
