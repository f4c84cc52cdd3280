// The real quorvanta-desktop on its own display: an 800 × 600 PNG dropped
// with Ctrl on the Tools wheel's "Crop" opens the crop editor; Tab reaches
// "1:1", Enter picks it, a click puts the keyboard on the canvas and Enter
// saves: the copy beside the photo is its 600 × 600 centre square. A source
// deleted before saving and a damaged file write nothing. Screenshots in
// the light and the dark appearance.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d;

// A photo whose colour tells every pixel's column and row apart.
std::filesystem::path write_photo(const std::filesystem::path& path) {
  QImage picture(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 60 + (y / 256) * 20));
  }
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::string settings(bool dark) {
  return std::string(R"({"appearance": ")") + (dark ? "dark" : "light") + "\"}";
}

std::filesystem::path shot_path(const std::string& name, bool dark) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
         ("crop-window-" + name + "-" + (dark ? "dark" : "light") + ".png");
}

std::size_t file_count(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

std::expected<DesktopWindow, std::string> open_crop(DesktopDriver& desktop, const std::filesystem::path& file) {
  if (!desktop.ok()) return std::unexpected(desktop.error());
  if (!desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) return std::unexpected(std::string("no main window"));
  if (auto dropped = desktop.drag_to_operation({file}, Modifier::Ctrl, "tool.image.crop"); !dropped) {
    return std::unexpected(dropped.error());
  }
  auto editor = desktop.wait_for_window("Crop · " + file.filename().string(), WindowSize{1040, 680});
  if (!editor) return editor;
  // The preview and the name check answer in the background.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  desktop.settle(*editor);
  return editor;
}

// A click puts the keyboard on the canvas; Tab to "aspect-1:1" (Free,
// Original, 1:1), Enter, a click on the canvas, Enter.
void square_and_save(DesktopDriver& desktop, const DesktopWindow& editor, const std::filesystem::path& shot) {
  desktop.click(editor, 370, 340);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Each key asks the window which field holds the focus: let it answer.
  for (int i = 0; i < 3; ++i) {
    desktop.press_key(kTab);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  desktop.press_key(kReturn);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  desktop.settle(editor);
  EXPECT_TRUE(desktop.screenshot(editor, shot));
  desktop.click(editor, 370, 340);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  desktop.press_key(kReturn);
}

TEST(CropWindow, OneToOneSavesTheCentreSquare) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const auto photo = write_photo(files / "photo.png");
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(dark)});
    const auto editor = open_crop(desktop, photo);
    ASSERT_TRUE(editor) << editor.error();
    ASSERT_TRUE(desktop.screenshot(*editor, shot_path("opened", dark)));
    EXPECT_EQ(shot_appearance_problem(shot_path("opened", dark), dark), std::nullopt);
    square_and_save(desktop, *editor, shot_path("square", dark));
    const auto copy = files / "photo cropped.png";
    ASSERT_TRUE(wait_for_file(copy, 60)) << desktop.log();
    const QImage source(QString::fromStdString(photo.string()));
    const QImage result(QString::fromStdString(copy.string()));
    ASSERT_EQ(result.width(), 600);
    ASSERT_EQ(result.height(), 600);
    EXPECT_TRUE(result.convertToFormat(QImage::Format_RGB32) == source.copy(100, 0, 600, 600)) << "the centre square";
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop.log();
  }
}

TEST(CropWindow, ADraggedCornerGivesTheCopyItsSize) {
  TempDir files;
  const auto photo = write_photo(files / "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(false)});
  const auto editor = open_crop(desktop, photo);
  ASSERT_TRUE(editor) << editor.error();
  // The picture fills the canvas at 652 / 800 from (44, 104): its
  // bottom-right corner is at (696, 593). Dragged by (-200, -150) screen
  // pixels, the crop keeps 555 × 416 px of the top-left, as its label reads.
  desktop.drag(*editor, 696, 593, 496, 443);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  desktop.settle(*editor);
  ASSERT_TRUE(desktop.screenshot(*editor, shot_path("dragged", false)));
  desktop.press_key(kReturn);
  const auto copy = files / "photo cropped.png";
  ASSERT_TRUE(wait_for_file(copy, 60)) << desktop.log();
  const QImage source(QString::fromStdString(photo.string()));
  const QImage result(QString::fromStdString(copy.string()));
  EXPECT_EQ(result.width(), 555) << "the width the label shows";
  EXPECT_EQ(result.height(), 416) << "the height the label shows";
  EXPECT_TRUE(result.convertToFormat(QImage::Format_RGB32) == source.copy(0, 0, result.width(), result.height()))
      << "the top-left part";
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
}

TEST(CropWindow, ASourceDeletedBeforeSavingLeavesNothing) {
  TempDir files;
  const auto photo = write_photo(files / "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(false)});
  const auto editor = open_crop(desktop, photo);
  ASSERT_TRUE(editor) << editor.error();
  std::filesystem::remove(photo);
  square_and_save(desktop, *editor, shot_path("deleted", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(file_count(files.path()), 0u) << "nothing written";
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
}

TEST(CropWindow, ADamagedFileShowsItsFailureAndWritesNothing) {
  TempDir files;
  const auto broken = files / "broken.png";
  std::ofstream(broken, std::ios::binary) << "\x89PNG\r\n\x1a\nnot a picture at all";
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(false)});
  const auto editor = open_crop(desktop, broken);
  ASSERT_TRUE(editor) << editor.error();
  ASSERT_TRUE(desktop.screenshot(*editor, shot_path("damaged", false)));
  desktop.focus(*editor);
  desktop.press_key(kReturn);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(file_count(files.path()), 1u) << "nothing written beside the damaged file";
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
}

}  // namespace
}  // namespace quorvanta::testing
