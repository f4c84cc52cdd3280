// The real quorvanta-desktop on its own display: two photos dropped with Alt
// on the Recipes wheel's "Square photo" open the recipe editor; the frame is
// dragged left on the first photo, Save is reached with Tab and pressed with
// Enter, and the two copies on disk are 1080 × 1080 (vipsheader), the second
// the same picture as the command line's recipe gives, the first showing
// more of the photo's left side. A damaged PNG shows its load error and no
// copy of it is written. Screenshots in the light and the dark appearance.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d, kRight = 0xff53;

// A 2000 × 1500 photo whose red grows from left to right.
std::filesystem::path write_photo(const std::filesystem::path& path) {
  QImage picture(2000, 1500, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 255 / 1999, 90, (y / 50 % 2) * 120));
  }
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::string settings(bool dark) {
  return std::string(R"({"keys": {"shift": "convert", "command": "tools", "control": "recipes"}, "appearance": ")") +
         (dark ? "dark" : "light") + "\"}";
}

std::string header(const std::filesystem::path& path, const char* field) {
  return shell("vipsheader -f " + std::string(field) + " " + quoted(path)).value_or("?");
}

double mean_red(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) sum += qRed(image.pixel(x, y));
  }
  return sum / ((image.height() / 4) * (image.width() / 4));
}

double mean_difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1e9;
  double sum = 0;
  for (int y = 0; y < a.height(); y += 2) {
    for (int x = 0; x < a.width(); x += 2) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / ((a.height() / 2) * (a.width() / 2) * 3.0);
}

std::filesystem::path shot_path(const std::string& name, bool dark) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
         ("recipe-window-" + name + "-" + (dark ? "dark" : "light") + ".png");
}

// The program's main window, then the recipe editor a drop of `photos`
// on "Square photo" opens.
std::expected<DesktopWindow, std::string> open_editor(DesktopDriver& desktop,
                                                      const std::vector<std::filesystem::path>& photos) {
  if (!desktop.ok()) return std::unexpected(desktop.error());
  if (!desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) return std::unexpected(std::string("no main window"));
  if (auto dropped = desktop.drag_to_operation(photos, Modifier::Alt, "recipe:square-photo"); !dropped) {
    return std::unexpected(dropped.error());
  }
  return desktop.wait_for_window("Square photo · " + photos.front().filename().string(), WindowSize{1040, 680});
}

TEST(RecipeWindow, SquarePhotoSavesOneFramedCopyOfEachPhoto) {
  TempDir files;
  const auto a = write_photo(files / "a.png");
  const auto b = write_photo(files / "b.png");
  // The command line's copies, made beside copies of the photos.
  TempDir cli;
  std::filesystem::copy_file(a, cli / "a.png");
  std::filesystem::copy_file(b, cli / "b.png");
  const CommandRun made = run_command(std::string(QV_CLI_BINARY) + " recipe square-photo " + quoted(cli / "a.png") +
                                      " " + quoted(cli / "b.png") + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(std::filesystem::exists(cli / "b square.jpg")) << made.output;

  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(false)});
  const auto editor = open_editor(desktop, {a, b});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  desktop.settle(*editor);
  ASSERT_TRUE(desktop.screenshot(*editor, shot_path("square", false)));

  // The frame sits in the middle of the canvas: drag it to the left.
  desktop.drag(*editor, 370, 390, 170, 390);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  desktop.settle(*editor);
  ASSERT_TRUE(desktop.screenshot(*editor, shot_path("square-dragged", false)));
  // canvas → Fill → Pad → Reset → Save copies, a key at a time: each waits
  // for the window to have moved its focus, as a hand's pace gives it.
  for (int i = 0; i < 4; ++i) {
    desktop.press_key(kTab);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  desktop.press_key(kReturn);

  ASSERT_TRUE(wait_for_file(files / "a square.jpg", 60)) << desktop.log();
  ASSERT_TRUE(wait_for_file(files / "b square.jpg", 60)) << desktop.log();
  for (const char* name : {"a square.jpg", "b square.jpg"}) {
    EXPECT_EQ(header(files / name, "width"), "1080\n") << name;
    EXPECT_EQ(header(files / name, "height"), "1080\n") << name;
  }
  const QImage ours_a(QString::fromStdString((files / "a square.jpg").string()));
  const QImage ours_b(QString::fromStdString((files / "b square.jpg").string()));
  const QImage theirs_a(QString::fromStdString((cli / "a square.jpg").string()));
  const QImage theirs_b(QString::fromStdString((cli / "b square.jpg").string()));
  EXPECT_LT(mean_difference(ours_b, theirs_b), 1.5);
  // Dragged left, the first copy keeps more of the darker left side.
  EXPECT_LT(mean_red(ours_a), mean_red(theirs_a) - 10);
  // The window closed once the jobs were submitted.
  for (int i = 0; i < 50 && !desktop.windows().empty(); ++i) {
    bool open = false;
    for (const DesktopWindow& w : desktop.windows()) open = open || (w.width == 1040 && w.height == 680);
    if (!open) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

TEST(RecipeWindow, ADamagedPhotoShowsItsErrorAndGetsNoCopy) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const auto a = write_photo(files / "a.png");
    const std::filesystem::path broken = files / "broken.png";
    {
      std::ifstream in(a, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      bytes.resize(200);  // the signature and header, then nothing
      std::ofstream(broken, std::ios::binary) << bytes;
    }
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(dark)});
    const auto editor = open_editor(desktop, {a, broken});
    ASSERT_TRUE(editor) << editor.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    desktop.focus(*editor);
    desktop.press_key(kRight);  // to the damaged photo
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    desktop.settle(*editor);
    const auto shot = shot_path("damaged", dark);
    ASSERT_TRUE(desktop.screenshot(*editor, shot));
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    desktop.press_key(kReturn);  // nothing focused: Save
    ASSERT_TRUE(wait_for_file(files / "a square.jpg", 60)) << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_FALSE(std::filesystem::exists(files / "broken square.jpg"));
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
  }
}

TEST(RecipeWindow, PadShowsTheComposedPreviewAndSavesIt) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const auto a = write_photo(files / "a.png");
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = settings(dark)});
    const auto editor = open_editor(desktop, {a});
    ASSERT_TRUE(editor) << editor.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // The Pad button of the side panel.
    desktop.click(*editor, 827, 186);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    desktop.settle(*editor);
    const auto shot = shot_path("pad", dark);
    ASSERT_TRUE(desktop.screenshot(*editor, shot));
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    // "Save copy" under the panel's Reset, clicked as a hand does: keys typed
    // at once can reach the window before it has moved its focus.
    desktop.click(*editor, 866, 439);
    ASSERT_TRUE(wait_for_file(files / "a square.jpg", 60)) << desktop.log();
    // Padded onto white: the copy's top rows are the pad.
    const QImage copy(QString::fromStdString((files / "a square.jpg").string()));
    ASSERT_EQ(copy.width(), 1080);
    EXPECT_GT(qGreen(copy.pixel(540, 20)), 240);
    EXPECT_LT(qGreen(copy.pixel(540, 540)), 120);
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
  }
}

}  // namespace
}  // namespace quorvanta::testing
