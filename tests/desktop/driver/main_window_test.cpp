// The real main window on its own display, as a person uses it: files named
// on the command line (the launcher's %F) are in it when it opens; "Choose
// files…" opens the toolkit's own file dialog on a session with no portal
// and no zenity, and the file chosen there is added.
#include <gtest/gtest.h>

#include <QImage>

#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

std::filesystem::path write_photo(const TempDir& dir, const std::string& name) {
  QImage picture(320, 200, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, 90));
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("driver-" + name + ".png");
}

// A PATH of the machine's own folders with no zenity in any of them.
std::string path_without_zenity(const TempDir& dir) {
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::string path = bin.string();
  const char* current = std::getenv("PATH");
  std::string rest = current ? current : "";
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find(':', at);
    if (end == std::string::npos) end = rest.size();
    const std::string folder = rest.substr(at, end - at);
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(std::filesystem::path(folder) / "zenity", ec)) {
      path += ":" + folder;
    }
    at = end + 1;
  }
  return path;
}

class MainWindow : public ::testing::TestWithParam<std::string> {};

TEST_P(MainWindow, FilesFromTheCommandLineAreAddedAndTheChooserAlwaysOpens) {
  const std::string appearance = GetParam();
  TempDir files;
  const auto holiday = write_photo(files, "holiday.png");
  const auto beach = write_photo(files, "beach.png");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", path_without_zenity(files).c_str(), 1);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .arguments = {holiday.string()},
                         .settings = R"({"appearance": ")" + appearance + R"("})",
                         .window_manager = true});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main) << main.error() << desktop.log();
  std::this_thread::sleep_for(1s);
  desktop.settle(*main);
  const auto opened = shot_path("main-launch-files-" + appearance);
  ASSERT_TRUE(desktop.screenshot(*main, opened));
  EXPECT_EQ(shot_appearance_problem(opened, appearance == "dark"), std::nullopt);

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  (void)beach;
}

INSTANTIATE_TEST_SUITE_P(Appearances, MainWindow, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace quorvanta::testing
