// The add-background window as a person drives it: quorvanta-desktop on its
// own display, a PNG dropped on the Tools wheel's Add background, the
// keyboard walking the controls (corners to 0, the 1:1 tile, Save), the
// saved copy checked on disk and against the command-line tool; and
// editor-preview saved in each mode, light and dark.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d, kLeft = 0xff51;

QImage photo_pixels() {
  QImage picture(400, 300, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, 90));
  }
  return picture;
}

std::filesystem::path write_photo(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / "photo.png";
  EXPECT_TRUE(photo_pixels().save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

void tabs(DesktopDriver& d, int n) {
  for (int i = 0; i < n; ++i) {
    d.press_key(kTab);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

void back_tabs(DesktopDriver& d, int n) {
  for (int i = 0; i < n; ++i) {
    d.press_key(kTab, {Modifier::Shift});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png");
}

TEST(BackdropWindow, APlainSquareBackgroundSavedFromTheKeyboard) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files.path());
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.add_background"));
  const auto editor = desktop.wait_for_window("Backdrop · photo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  desktop.settle(*editor);
  desktop.focus(*editor);
  // The "From photo" swatches join the chain before the sliders, as many as
  // the picture has colours, so the walk starts from the chain's fixed end.
  // Backwards from no focus: the three zoom buttons, Save, Reset, five
  // formats, five aspects, shadow, corners (17th).
  back_tabs(desktop, 17);
  desktop.press_key(kLeft, {Modifier::Shift});
  // Forwards from corners: shadow, the first aspect, 1:1.
  tabs(desktop, 3);
  desktop.press_key(kReturn);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  desktop.settle(*editor);
  ASSERT_TRUE(desktop.screenshot(*editor, shot_path("backdrop-window-square")));
  // Forwards from 1:1: the other four aspects, five formats, Reset, Save.
  tabs(desktop, 10);
  desktop.press_key(kReturn);

  const std::filesystem::path saved = files / "photo with background.png";
  ASSERT_TRUE(wait_for_file(saved)) << desktop.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const QImage out(QString::fromStdString(saved.string()));
  ASSERT_FALSE(out.isNull());
  // Spacing 8 % of 400 on each side: 464 wide, made square.
  EXPECT_EQ(out.width(), 464);
  EXPECT_EQ(out.height(), 464);
  const QImage source = photo_pixels();
  const int left = 32, top = (464 - 300) / 2;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{399, 0}, std::pair{0, 299}, std::pair{399, 299},
                             std::pair{200, 150}, std::pair{37, 211}}) {
    EXPECT_EQ(out.pixelColor(left + x, top + y).rgb(), source.pixelColor(x, y).rgb()) << x << "," << y;
  }
  EXPECT_EQ(out.pixelColor(2, 2).rgb(), QColor(255, 255, 255).rgb()) << "the white backdrop";

  // The command-line tool with the same settings makes the same size.
  TempDir cli;
  const std::filesystem::path copy = cli / "photo.png";
  std::filesystem::copy_file(photo, copy);
  const std::string command =
      fmt::format("'{}' run tool.image.add_background '{}' --param mode=plain --param aspect_ratio=1 "
                  "--param spacing=32 > /dev/null 2>&1",
                  QV_CLI_BINARY, copy.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const QImage reference(QString::fromStdString((cli / "photo with background.png").string()));
  EXPECT_EQ(reference.size(), out.size());

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), std::filesystem::directory_iterator()), 2)
      << "the photo and its copy";
}

TEST(BackdropWindow, EditorPreviewInEachModeLightAndDark) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files.path());
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.add_background", photo.string()},
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Backdrop · photo.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    preview.focus(*editor);
    const std::string theme = dark ? "dark" : "light";
    const auto shoot = [&](const std::string& mode, bool dimmed = false) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      preview.settle(*editor);
      const std::filesystem::path shot = shot_path("backdrop-" + mode + "-" + theme);
      ASSERT_TRUE(preview.screenshot(*editor, shot));
      // The colour card dims the window under it on purpose.
      if (!dimmed) {
        EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt) << shot;
      }
    };
    shoot("plain");
    tabs(preview, 3);  // Gradient
    preview.press_key(kReturn);
    shoot("gradient");
    tabs(preview, 1);  // Image
    preview.press_key(kReturn);
    shoot("image");
    // Back to Solid, then Custom… opens the colour card.
    tabs(preview, 1);
    preview.press_key(kTab, {Modifier::Shift});
    preview.press_key(kTab, {Modifier::Shift});
    preview.press_key(kTab, {Modifier::Shift});
    preview.press_key(kReturn);
    tabs(preview, 14);
    preview.press_key(kReturn);
    shoot("card", true);
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
  }
}

}  // namespace
}  // namespace quorvanta::testing
