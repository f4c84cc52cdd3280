// The crop and redaction editors through editor-preview on large JPEGs
// within the side limit: each previews a reduced copy, and the crop of a
// 192-megapixel one (16000 × 12000) is saved at the picture's full size. The
// redaction editor's picture (14000 × 10500) is one whose redacted copy fits
// an image tool's working memory; the 192-megapixel one does not, and the
// editor says so when it opens. Screenshots of both windows, light and dark.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kReturn = 0xff0d;

// A grey JPEG of width × height made as its rows stream by (ImageMagick's
// own pixel cache refuses a picture this large at its default limits).
std::filesystem::path grey_jpeg(const TempDir& files, const std::string& name, int width, int height) {
  const std::filesystem::path path = files / name;
  const std::string rows = std::to_string(static_cast<long long>(width) * height);
  const CommandRun made = run_command("{ printf 'P5 " + std::to_string(width) + " " + std::to_string(height) +
                                      " 255\\n'; head -c " + rows + " /dev/zero | tr '\\0' '\\200'; } | cjpeg -quality 50 > " +
                                      quoted(path) + " 2>&1");
  EXPECT_EQ(made.status, 0) << made.output;
  return path;
}

std::optional<std::string> picture_size(const std::filesystem::path& path) {
  return shell("identify -ping -format '%wx%h' " + quoted(path) + " 2>/dev/null");
}

std::filesystem::path shot_path(const std::string& name, bool dark) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("large-" + name + (dark ? "-dark.png" : "-light.png"));
}

std::string settings(bool dark) { return dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"; }

// The crop of the reduced copy is saved from the picture itself: 1:1 gives
// its 12000 × 12000 centre.
TEST(LargePicture, TheCropEditorPreviewsItAndSavesAtFullSize) {
  TempDir files;
  const std::filesystem::path photo = grey_jpeg(files, "big.jpg", 16000, 12000);
  const std::filesystem::path copy = files / "big cropped.jpg";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    std::filesystem::remove(copy);
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW, .arguments = {"tool.image.crop", photo.string()},
                           .settings = settings(dark)});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Crop · big.jpg", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    // Until the reduced copy is shown the editor takes neither the choice
    // nor the save, so they are given again until the copy lands.
    bool saved = false;
    for (int attempt = 0; attempt < 8 && !saved; ++attempt) {
      if (attempt == 0) std::this_thread::sleep_for(3s);
      preview.click(*editor, 927, 59);  // "1:1"
      std::this_thread::sleep_for(300ms);
      preview.click(*editor, 370, 340);  // the keyboard on the canvas
      std::this_thread::sleep_for(500ms);
      if (attempt == 0) {
        ASSERT_TRUE(preview.screenshot(*editor, shot_path("crop", dark)));
        EXPECT_EQ(shot_appearance_problem(shot_path("crop", dark), dark), std::nullopt);
      }
      preview.press_key(kReturn);
      saved = wait_for_file(copy, 20);
    }
    ASSERT_TRUE(saved) << preview.log();
    EXPECT_EQ(picture_size(copy), "12000x12000");
    // The window closes with its only picture saved, and the program ends.
    const auto status = preview.wait_for_exit();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
  }
}

// The redaction editor shows the reduced copy and takes a box drawn on it.
TEST(LargePicture, TheRedactionEditorPreviewsIt) {
  TempDir files;
  const std::filesystem::path photo = grey_jpeg(files, "big.jpg", 14000, 10500);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW, .arguments = {"tool.image.redact", photo.string()},
                           .settings = settings(dark)});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Redact · big.jpg", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    std::this_thread::sleep_for(8s);  // the reduced copy and the scan on open
    preview.drag(*editor, 200, 200, 420, 380);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(preview.screenshot(*editor, shot_path("redact", dark)));
    EXPECT_EQ(shot_appearance_problem(shot_path("redact", dark), dark), std::nullopt);
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
  }
}

}  // namespace
}  // namespace quorvanta::testing
