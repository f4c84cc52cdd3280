// editor-preview on its own display: the editor of an operation opens on a
// picture by the wheel drop's road, in the appearance of the settings, and
// its window is saved and not blank.
#include <gtest/gtest.h>

#include <QImage>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

TEST(EditorPreview, OpensTheEditorOfTheOperationInTheSettingsAppearance) {
  TempDir files;
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(qRgb(40, 120, 200));
  const std::filesystem::path photo = files / "photo.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "PNG"));

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.crop", photo.string()},
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Crop · photo.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    const std::filesystem::path shot = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
                                       (std::string("editor-preview-crop-") + (dark ? "dark" : "light") + ".png");
    const auto saved = preview.screenshot(*editor, shot);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
  }
}

}  // namespace
}  // namespace quorvanta::testing
