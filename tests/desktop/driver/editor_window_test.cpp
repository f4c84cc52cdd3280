// The real quorvanta-desktop: a PNG dropped with Ctrl on the Tools wheel's
// Crop opens a 1040 × 680 editor window titled "Crop · photo.png" showing
// the name its copy will get; a second drop of the same photo raises that
// window, and Enter in the main window with Crop chosen there does the
// same, with a window manager and without one: one editor per file and
// operation, and an editor that opens or is raised takes the keyboard. The
// windows are saved as screenshots in the light and the dark appearance,
// and the program quits with status 0.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

std::filesystem::path write_photo(const TempDir& dir) {
  QImage picture(96, 64, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, 160));
  }
  const std::filesystem::path path = dir / "photo.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::size_t editor_windows(DesktopDriver& desktop) {
  std::size_t n = 0;
  for (const DesktopWindow& w : desktop.windows()) n += (w.width == 1040 && w.height == 680) ? 1 : 0;
  return n;
}

TEST(EditorWindow, CropOpensOneEditorPerPhotoWithItsOutputName) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    const auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
    ASSERT_TRUE(main) << "no main window";

    ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.crop"));
    const auto first = desktop.wait_for_window("Crop · photo.png", WindowSize{1040, 680});
    ASSERT_TRUE(first) << first.error();
    // The preview load and the name check run in the background: the shot
    // is taken once the editor names the copy it will save.
    const std::filesystem::path shot = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
                                       (std::string("editor-host-crop-") + (dark ? "dark" : "light") + ".png");
    EXPECT_TRUE(desktop.wait_until([&] {
      desktop.settle(*first);
      return desktop.screenshot(*first, shot) && shot_reads(shot, "photo cropped.png");
    })) << shot;
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);

    // The same photo dropped on Crop again raises that editor, which takes
    // the keyboard, rather than opening a second over it.
    desktop.focus(*main);
    ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.crop"));
    EXPECT_TRUE(desktop.wait_until([&] { return desktop.has_focus(*first); })) << "the editor is not raised";
    EXPECT_EQ(editor_windows(desktop), 1u) << "a second drop of the same photo opens a second editor";

    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop.log();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), std::filesystem::directory_iterator()), 1)
        << "nothing written beside the photo";
  }
}

TEST(EditorWindow, EscapeClosesTheCropEditor) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.crop"));
  const auto editor = desktop.wait_for_window("Crop · photo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  desktop.settle(*editor);
  desktop.focus(*editor);
  desktop.press_key(0xff1b);  // Escape
  desktop.wait_until([&] { return editor_windows(desktop) == 0; });
  EXPECT_EQ(editor_windows(desktop), 0u) << "Escape closes the editor";
  EXPECT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "the main window stays";
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

TEST(EditorWindow, APictureEmptiedBeforeTheDropShowsItsPreviewFailure) {
  TempDir files;
  const std::filesystem::path photo = write_photo(files);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  // "Get colors" is on the Tools wheel's second page for a PNG.
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.palette",
                                                 [&] { std::filesystem::resize_file(photo, 0); });
  ASSERT_TRUE(dropped) << dropped.error();
  const auto editor = desktop.wait_for_window("Colors · photo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  desktop.settle(*editor);
  const std::filesystem::path shot = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / "editor-host-emptied.png";
  ASSERT_TRUE(desktop.screenshot(*editor, shot));
  // The status line is drawn in the danger colour (180, 35, 24).
  const QImage image(QString::fromStdString(shot.string()));
  bool danger = false;
  for (int y = 0; y < 200 && !danger; ++y) {
    for (int x = 0; x < 600 && !danger; ++x) {
      const QColor c = image.pixelColor(x, y);
      danger = c.red() > 150 && c.green() < 90 && c.blue() < 80;
    }
  }
  EXPECT_TRUE(danger) << "no status line in " << shot;
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), std::filesystem::directory_iterator()), 1)
      << "nothing written";
  EXPECT_EQ(std::filesystem::file_size(photo), 0u);
}

// The place of the first word `text` the shot reads, when it reads one.
std::optional<ShotWord> word_at(const std::filesystem::path& shot, std::string_view text) {
  for (const ShotWord& w : shot_words(shot)) {
    if (w.text == text) return w;
  }
  return std::nullopt;
}

class EditorRequests : public ::testing::TestWithParam<bool> {};

// The photo in the main window with Crop chosen there: Enter opens the crop
// editor, which takes the keyboard from the main window; Enter in the main
// window again raises it and gives it the keyboard back rather than opening
// a second one over it, and Escape, reaching it, closes the only editor.
TEST_P(EditorRequests, EnterInTheMainWindowRaisesTheCropEditorAlreadyOpen) {
  const bool window_manager = GetParam();
  TempDir files;
  const std::filesystem::path photo = write_photo(files);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = window_manager ? R"({"appearance": "dark", "show_progress": false})"
                                                    : R"({"appearance": "light", "show_progress": false})",
                         .window_manager = window_manager});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main) << main.error();
  ASSERT_TRUE(desktop.drop_on_window(*main, {photo}));
  const std::string look = window_manager ? "-openbox-dark.png" : "-light.png";
  const std::filesystem::path panel = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("editor-requests-main" + look);
  // The Tools tab, then Crop in its list.
  for (const std::string_view word : {"Tools", "Crop"}) {
    std::optional<ShotWord> place;
    ASSERT_TRUE(desktop.wait_until([&] {
      desktop.settle(*main);
      return desktop.screenshot(*main, panel) && (place = word_at(panel, word));
    })) << "no " << word << " in " << panel;
    desktop.click(*main, place->x, place->y);
  }
  desktop.settle(*main);
  desktop.focus(*main);
  desktop.press_key(0xff0d);  // Enter
  const auto editor = desktop.wait_for_window("Crop · photo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  EXPECT_TRUE(desktop.wait_until([&] { return desktop.has_focus(*editor); })) << "the editor opened without the keyboard";
  desktop.settle(*editor);
  const std::filesystem::path shot = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("editor-requests-crop" + look);
  ASSERT_TRUE(desktop.screenshot(*editor, shot));
  EXPECT_EQ(shot_appearance_problem(shot, window_manager), std::nullopt);

  desktop.focus(*main);
  ASSERT_TRUE(desktop.has_focus(*main));
  desktop.press_key(0xff0d);
  EXPECT_TRUE(desktop.wait_until([&] { return desktop.has_focus(*editor); })) << "Enter did not raise the editor";
  EXPECT_EQ(editor_windows(desktop), 1u) << "Enter opened a second editor";
  desktop.press_key(0xff1b);  // Escape, to the editor that has the keyboard
  EXPECT_TRUE(desktop.wait_until([&] { return editor_windows(desktop) == 0; })) << "an editor is left";
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), std::filesystem::directory_iterator()), 1)
      << "nothing written beside the photo";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, EditorRequests, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "openbox" : "none"); });

}  // namespace
}  // namespace quorvanta::testing
