// The driver's keys, clicks and clipboard against the real program: a
// shortcut typed into the main window opens the settings window, Ctrl+W in
// the checksums window closes it, and "Copy path" puts the dropped file's
// path on the clipboard.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <thread>

#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kComma = 0x2c;
constexpr std::uint32_t kW = 0x77;

// Whether the window is gone within the waits' limit.
bool closes(DesktopDriver& desktop, std::uint32_t id) {
  return desktop.wait_until([&] {
    bool open = false;
    for (const DesktopWindow& w : desktop.windows()) open = open || w.id == id;
    return !open;
  });
}

class DriverInput : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 120, 40));
    photo = files / "photo.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "PNG"));
    ASSERT_TRUE(desktop.ok()) << desktop.error();
  }
  void TearDown() override {
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop.log();
  }

  TempDir files;
  std::filesystem::path photo;
  DesktopDriver desktop{{.program = QV_DESKTOP_BINARY}};
};

TEST_F(DriverInput, ShortcutInTheMainWindowOpensTheSettings) {
  const auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main) << main.error();
  desktop.focus(*main);
  desktop.press_key(kComma, {Modifier::Ctrl});
  const auto settings = desktop.wait_for_window("Quorvanta Settings");
  EXPECT_TRUE(settings) << settings.error();
}

TEST_F(DriverInput, CtrlWClosesTheChecksumsWindow) {
  ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Alt, "action.checksums"));
  const auto window = desktop.wait_for_window("Checksums · photo.png");
  ASSERT_TRUE(window) << window.error();
  desktop.click(*window, window->width / 2, window->height / 2);
  desktop.press_key(kW, {Modifier::Ctrl});
  EXPECT_TRUE(closes(desktop, window->id));
}

TEST_F(DriverInput, CopyPathPutsThePathOnTheClipboard) {
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Alt, "action.copy_path");
  ASSERT_TRUE(dropped) << dropped.error();
  std::expected<std::string, std::string> text = std::unexpected(std::string("not read"));
  desktop.wait_until([&] {
    text = desktop.clipboard_text();
    return text && text->find("photo.png") != std::string::npos;
  });
  ASSERT_TRUE(text) << text.error() << desktop.log();
  EXPECT_EQ(*text, photo.string());
}

}  // namespace
}  // namespace quorvanta::testing
