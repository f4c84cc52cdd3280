// The real quorvanta-desktop on its own display, driven from the keyboard:
// Ctrl+, opens the settings window on General; Tab and Space choose the dark
// theme and turn on launch at login. The settings file and the autostart
// entry are checked on disk, the window's pixels show the dark theme, and
// every page is saved as a screenshot (light and dark) under test-shots.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QColor>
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

fs::path shot_path(const std::string& name) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("settings-" + name + ".png");
}

// The main window, and the settings window opened on it with Ctrl+,.
struct Opened {
  DesktopWindow main;
  DesktopWindow settings;
};

std::expected<Opened, std::string> open_settings(DesktopDriver& desktop) {
  auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  if (!main) return std::unexpected(main.error());
  desktop.focus(*main);
  desktop.settle(*main);
  desktop.press_key(XK_comma, {Modifier::Ctrl});
  auto settings = desktop.wait_for_window("Quorvanta Settings", WindowSize{760, 560});
  if (!settings) return std::unexpected(settings.error());
  desktop.focus(*settings);
  desktop.settle(*settings);
  return Opened{*main, *settings};
}

void press(DesktopDriver& desktop, std::uint32_t keysym, int times = 1) {
  for (int i = 0; i < times; ++i) desktop.press_key(keysym);
}

// The mean lightness of the window's right half (the page area).
std::expected<int, std::string> page_lightness(DesktopDriver& desktop, const DesktopWindow& window,
                                               const std::string& name) {
  const fs::path shot = shot_path(name);
  if (auto saved = desktop.screenshot(window, shot); !saved) return std::unexpected(saved.error());
  const QImage image(QString::fromStdString(shot.string()));
  if (image.isNull()) return std::unexpected("unreadable " + shot.string());
  long sum = 0, count = 0;
  for (int y = image.height() - 40; y < image.height() - 8; ++y) {
    for (int x = image.width() - 40; x < image.width() - 20; ++x) {
      sum += QColor(image.pixel(x, y)).lightness();
      ++count;
    }
  }
  return static_cast<int>(sum / count);
}

// Saves the five pages, walking the sidebar with Arrow Down from General.
void save_pages(DesktopDriver& desktop, const DesktopWindow& window, const std::string& theme) {
  static constexpr const char* kPages[] = {"general", "gesture", "output", "formats", "about"};
  for (int page = 0; page < 5; ++page) {
    if (page > 0) desktop.press_key(XK_Down);
    desktop.settle(window);
    const fs::path shot = shot_path(std::string(kPages[page]) + "-" + theme);
    const auto saved = desktop.screenshot(window, shot);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_GT(png_colour_count(shot), 4u) << shot << " is blank";
  }
  desktop.press_key(XK_Down);  // back on General
}

TEST(SettingsWindow, KeyboardChoosesDarkAndLaunchAtLogin) {
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto opened = open_settings(desktop);
  ASSERT_TRUE(opened) << opened.error();
  const DesktopWindow& window = opened->settings;

  const auto light = page_lightness(desktop, window, "opened-light");
  ASSERT_TRUE(light) << light.error();
  EXPECT_GT(*light, 200);
  // From the sidebar: the sidebar entry, "System", "Light", "Dark".
  press(desktop, XK_Tab, 3);
  press(desktop, XK_space);
  // "Show progress while converting", then "Open Quorvanta at login" (the
  // disabled Feedback controls take no focus).
  press(desktop, XK_Tab, 2);
  press(desktop, XK_space);

  const fs::path entry = desktop.home() / ".config/autostart/quorvanta.desktop";
  EXPECT_TRUE(wait_until([&] { return fs::exists(entry); })) << desktop.log();
  EXPECT_TRUE(wait_until([&] { return read_file(desktop.settings_file()).find(R"("appearance": "dark")") != std::string::npos; }))
      << read_file(desktop.settings_file());
  const CommandRun validated = run_command("desktop-file-validate " + quoted(entry));
  EXPECT_EQ(validated.status, 0) << validated.output;
  EXPECT_NE(read_file(entry).find(QV_DESKTOP_BINARY), std::string::npos) << read_file(entry);

  desktop.settle(window);
  const auto dark = page_lightness(desktop, window, "general-toggled-dark");
  ASSERT_TRUE(dark) << dark.error();
  EXPECT_LT(*dark, 60);

  // Tab from the login toggle wraps to the sidebar; the arrows walk the pages.
  press(desktop, XK_Tab);
  save_pages(desktop, window, "dark");

  // Back to light (Shift+Tab from the sidebar ends on the last control, so
  // walk forward to "Light" instead) for the light pictures.
  press(desktop, XK_Tab, 2);
  press(desktop, XK_space);
  EXPECT_TRUE(wait_until([&] { return read_file(desktop.settings_file()).find(R"("appearance": "light")") != std::string::npos; }));
  press(desktop, XK_Tab, 3);  // Dark, progress, login
  press(desktop, XK_Tab);     // the sidebar
  save_pages(desktop, window, "light");

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

// A wheel key from the real keyboard: Shift tapped alone while Actions
// (Alt) is captured takes Shift from Convert, which moves to Alt.
TEST(SettingsWindow, ATappedShiftSwapsTheKeysOfTwoRings) {
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto opened = open_settings(desktop);
  ASSERT_TRUE(opened) << opened.error();
  press(desktop, XK_Down);  // Gesture
  // The sidebar, the wheels toggle, Press, Tap, then Change… of Convert, Tools, Actions.
  press(desktop, XK_Tab, 6);
  press(desktop, XK_space);
  desktop.settle(opened->settings);
  const auto capturing = desktop.screenshot(opened->settings, shot_path("gesture-capture-light"));
  ASSERT_TRUE(capturing) << capturing.error();
  press(desktop, XK_Shift_L);
  EXPECT_TRUE(wait_until([&] {
    const std::string saved = read_file(desktop.settings_file());
    return saved.find(R"("shift": "actions")") != std::string::npos &&
           saved.find(R"("control": "convert")") != std::string::npos;
  })) << read_file(desktop.settings_file());
  desktop.settle(opened->settings);
  const auto swapped = desktop.screenshot(opened->settings, shot_path("gesture-swapped-light"));
  ASSERT_TRUE(swapped) << swapped.error();
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

TEST(SettingsWindow, AForeignAutostartEntryIsLeftAloneAndItsFailureShown) {
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const fs::path folder = desktop.home() / ".config/autostart";
  fs::create_directories(folder);
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Someone else\nExec=/usr/bin/true\n";
  {
    std::FILE* f = std::fopen((folder / "quorvanta.desktop").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(foreign.data(), 1, foreign.size(), f);
    std::fclose(f);
  }
  const auto opened = open_settings(desktop);
  ASSERT_TRUE(opened) << opened.error();
  press(desktop, XK_Tab, 5);  // sidebar, System, Light, Dark, progress, login
  press(desktop, XK_space);
  desktop.settle(opened->settings);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  desktop.settle(opened->settings);
  const fs::path shot = shot_path("login-refused-light");
  ASSERT_TRUE(desktop.screenshot(opened->settings, shot));

  EXPECT_EQ(read_file(folder / "quorvanta.desktop"), foreign);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
