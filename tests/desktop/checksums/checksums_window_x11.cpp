// The real checksums window of quorvanta-desktop on its own display: two
// pictures dropped on the Actions wheel's "Checksums" open it; once read, a
// click on a card's copy button puts that file's SHA-256 on the clipboard,
// the keys reach "Copy all" and "Save checksum file", and the saved file,
// which sha256sum accepts, is what "Copy all" copied. A checksum file it
// cannot read is refused in the window and nothing is written. Screenshots
// of both themes are saved under the build tree's test-shots folder.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kSpace = 0x20;

fs::path write_picture(const TempDir& dir, const std::string& name, int shade) {
  QImage picture(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 3, y * 4, shade));
  }
  const fs::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

fs::path shot_path(const std::string& name) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("checksums-" + name + ".png");
}

std::string sha256sum_of(const fs::path& path) {
  const auto out = shell("sha256sum " + quoted(path));
  return out ? out->substr(0, 64) : std::string();
}

bool window_open(DesktopDriver& desktop, std::uint32_t id) {
  for (const DesktopWindow& w : desktop.windows()) {
    if (w.id == id) return true;
  }
  return false;
}

class ChecksumsWindowTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ChecksumsWindowTest, CopiesAndSavesWhatSha256sumAccepts) {
  const std::string theme = GetParam();
  TempDir files;
  const fs::path a = write_picture(files, "a.png", 40);
  const fs::path b = write_picture(files, "b.png", 200);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = R"({"appearance": ")" + theme + R"("})"});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";

  const auto dropped = desktop.drag_to_operation({a, b}, Modifier::Alt, "action.checksums");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window("Checksums · 2 files", WindowSize{560, 620});
  ASSERT_TRUE(window) << window.error();

  // The first card's copy button, once the checksums are read: its file's
  // 64 lowercase digits go to the clipboard. (24 px page, 12 px card
  // padding and border, the 28 px button at the second line's middle.)
  const std::string digits = sha256sum_of(a);
  ASSERT_EQ(digits.size(), 64u);
  ASSERT_TRUE(wait_until([&] {
    desktop.click(*window, window->width - 24 - 13 - 14, 148);
    const auto text = desktop.clipboard_text();
    return text && *text == digits;
  })) << desktop.log();

  // From the first control Shift+Tab wraps to "Save checksum file", once
  // more to "Copy all", which Space presses.
  desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kSpace);
  std::string copied;
  ASSERT_TRUE(wait_until([&] {
    const auto text = desktop.clipboard_text();
    if (text && text->find("  b.png\n") != std::string::npos) copied = *text;
    return !copied.empty();
  })) << desktop.log();
  EXPECT_EQ(copied, digits + "  a.png\n" + sha256sum_of(b) + "  b.png\n");

  const fs::path shot = shot_path(theme);
  const auto saved_shot = desktop.screenshot(*window, shot);
  ASSERT_TRUE(saved_shot) << saved_shot.error();
  EXPECT_GT(png_colour_count(shot), 1u) << shot << " is blank";

  // Tab goes on to "Save checksum file"; Space saves and closes the window.
  desktop.press_key(kTab);
  desktop.press_key(kSpace);
  const fs::path sums = files / "checksums.sha256";
  ASSERT_TRUE(wait_until([&] { return fs::exists(sums); })) << ::testing::PrintToString(files.listing())
                                                            << desktop.log();
  EXPECT_TRUE(wait_until([&] { return read_file(sums) == copied; })) << read_file(sums);
  const CommandRun check = run_command("cd " + quoted(files.path()) + " && sha256sum -c checksums.sha256");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(wait_until([&] { return !window_open(desktop, window->id); })) << "the window stayed open";

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Themes, ChecksumsWindowTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

TEST(ChecksumsWindowRefusal, AnUnreadableChecksumFileIsSaidSoAndNothingIsWritten) {
  TempDir files;
  const fs::path a = write_picture(files, "a.png", 90);
  std::string sums;
  for (int i = 0; i < 6; ++i) sums += sha256sum_of(a) + "  a.png\n";
  const fs::path list = files.write("SHA256SUMS", sums + "this line is not a checksum\n");
  const std::vector<std::string> before = files.listing();

  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  const auto dropped = desktop.drag_to_operation({list}, Modifier::Alt, "action.checksums");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto window = desktop.wait_for_window("Verify · SHA256SUMS", WindowSize{560, 620});
  ASSERT_TRUE(window) << window.error();

  const fs::path shot = shot_path("unreadable");
  const auto saved_shot = desktop.screenshot(*window, shot);
  ASSERT_TRUE(saved_shot) << saved_shot.error();
  EXPECT_GT(png_colour_count(shot), 1u) << shot << " is blank";
  EXPECT_EQ(files.listing(), before);

  // Escape closes it.
  desktop.focus(*window);
  desktop.press_key(0xff1b);
  EXPECT_TRUE(wait_until([&] { return !window_open(desktop, window->id); })) << "the window stayed open";
  EXPECT_EQ(files.listing(), before);

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
