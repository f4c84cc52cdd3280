// The settings window of the real quorvanta-desktop on its own display, where
// no sound server answers: the Sound effects switch is drawn off like the
// Haptic feedback one, whatever was stored, and the window is shot in both
// appearances.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <limits>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kComma = 0x2c;

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png");
}

// The row of the word's middle, as tesseract reads it; -1 when it is not read.
int row_of(const std::filesystem::path& png, std::string_view word) {
  for (const ShotWord& w : shot_words(png)) {
    if (w.text == word) return w.y;
  }
  return -1;
}

class SettingsWindow : public ::testing::TestWithParam<bool> {};

TEST_P(SettingsWindow, TheSoundSwitchIsDrawnOffWhereNoSoundCanPlay) {
  const bool dark = GetParam();
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = dark ? R"({"appearance": "dark", "sound_effects": true})"
                                          : R"({"appearance": "light", "sound_effects": true})"});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main) << main.error();
  desktop.focus(*main);
  desktop.press_key(kComma, {Modifier::Ctrl});
  const auto settings = desktop.wait_for_window("Quorvanta Settings");
  ASSERT_TRUE(settings) << settings.error();
  // The sound server is asked once the window opens; its answer is shown.
  const std::filesystem::path shot = shot_path(std::string("settings-general-") + (dark ? "dark" : "light"));
  ASSERT_TRUE(desktop.wait_until([&] {
    desktop.settle(*settings);
    return desktop.screenshot(*settings, shot) && shot_reads(shot, "No sound server answered");
  })) << "a sound server answered here: " << shot;
  EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);

  // Both switches sit at the right end of their rows: the Sound effects one
  // looks as the Haptic feedback one, which nothing can switch on.
  const int sound = row_of(shot, "Sound"), haptic = row_of(shot, "Haptic");
  ASSERT_GT(sound, 0) << shot;
  ASSERT_GT(haptic, 0) << shot;
  const QImage picture = QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_RGB32);
  // The words' middles are read a few pixels apart from their rows' (a
  // descender moves one), so the closest of the nearby alignments counts.
  int differing = std::numeric_limits<int>::max();
  for (int shift = -4; shift <= 4; ++shift) {
    int here = 0;
    for (int dy = -8; dy <= 8; ++dy) {
      for (int x = picture.width() - 120; x < picture.width() - 16; ++x) {
        here += picture.pixel(x, sound + dy) != picture.pixel(x, haptic + shift + dy);
      }
    }
    differing = std::min(differing, here);
  }
  EXPECT_LT(differing, 20) << "the Sound effects switch is drawn unlike the switched-off one: " << shot;
  const auto stopped = desktop.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsWindow, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
}  // namespace quorvanta::testing
