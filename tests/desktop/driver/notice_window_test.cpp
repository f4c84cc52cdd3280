// Notices of the real quorvanta-desktop that go once what they report no
// longer holds, on its own display: "Couldn't save settings" in the
// progress window leaves once a later save succeeds, and a failed
// conversion's "Couldn't convert retry.png" leaves with its card when the
// same file, converted since, shows as converted. The settings file and the
// copies are checked on disk; the windows are shot light and dark.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr WindowSize kMainSize{1060, 820};

fs::path shot_path(const std::string& name) { return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png"); }

std::string appearance(bool dark) { return dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"; }

// The place of the first word `text` the shot reads, when it reads one.
std::optional<ShotWord> word_at(const fs::path& shot, std::string_view text) {
  for (const ShotWord& w : shot_words(shot)) {
    if (w.text == text) return w;
  }
  return std::nullopt;
}

// Whether a window other than `others` (the progress window, when it is up)
// reads `phrase`; its last shot is `shot`.
bool another_window_reads(DesktopDriver& desktop, const std::vector<DesktopWindow>& others, std::string_view phrase,
                          const fs::path& shot) {
  for (const DesktopWindow& w : desktop.windows()) {
    if (std::ranges::any_of(others, [&](const DesktopWindow& o) { return o.id == w.id; })) continue;
    desktop.settle(w);
    if (desktop.screenshot(w, shot) && shot_reads(shot, phrase)) return true;
  }
  return false;
}

// The appearance of the progress window's card: the window is a rounded
// card on a transparent ground, so its corners are not its background. The
// card's inside, a margin in from the window's edges, is judged instead.
std::optional<std::string> card_appearance_problem(const fs::path& shot, bool dark) {
  constexpr int kMargin = 28;
  const QImage image(QString::fromStdString(shot.string()));
  if (image.width() <= 2 * kMargin || image.height() <= 2 * kMargin) return shot.string() + " is too small for a card";
  const fs::path card = shot.string() + ".card.png";
  if (!image.copy(kMargin, kMargin, image.width() - 2 * kMargin, image.height() - 2 * kMargin)
           .save(QString::fromStdString(card.string()), "PNG")) {
    return "cannot write " + card.string();
  }
  auto problem = shot_appearance_problem(card, dark);
  fs::remove(card);
  return problem;
}

class NoticeWindow : public ::testing::TestWithParam<bool> {};

// The settings can't be saved while a file stands where their folder goes:
// the switch's change shows "Couldn't save settings". With the file gone,
// the next change is saved and the notice leaves.
TEST_P(NoticeWindow, CouldntSaveSettingsGoesOnceASaveSucceeds) {
  const bool dark = GetParam();
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = appearance(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto main = desktop.wait_for_window("Quorvanta", kMainSize);
  ASSERT_TRUE(main) << main.error();
  const fs::path folder = desktop.settings_file().parent_path();
  fs::remove_all(folder);
  std::ofstream(folder) << "a file where the settings folder goes";
  desktop.focus(*main);
  desktop.press_key(XK_comma, {Modifier::Ctrl});
  const auto settings = desktop.wait_for_window("Quorvanta Settings");
  ASSERT_TRUE(settings) << settings.error();
  const std::string look = dark ? "-dark" : "-light";
  const fs::path page = shot_path("notice-settings-page" + look);
  std::optional<ShotWord> toggle;
  ASSERT_TRUE(desktop.wait_until([&] {
    desktop.settle(*settings);
    return desktop.screenshot(*settings, page) && (toggle = word_at(page, "progress"));
  })) << page;

  const fs::path notice = shot_path("notice-settings-unsaved" + look);
  desktop.click(*settings, toggle->x, toggle->y);
  EXPECT_TRUE(desktop.wait_until([&] { return another_window_reads(desktop, {*main, *settings}, "save settings", notice); }))
      << "no notice: " << notice;
  EXPECT_EQ(card_appearance_problem(notice, dark), std::nullopt);
  EXPECT_FALSE(fs::is_directory(folder));

  fs::remove(folder);
  desktop.click(*settings, toggle->x, toggle->y);
  ASSERT_TRUE(desktop.wait_until([&] { return fs::exists(desktop.settings_file()); })) << desktop.log();
  const fs::path after = shot_path("notice-settings-saved" + look);
  EXPECT_TRUE(desktop.wait_until([&] { return !another_window_reads(desktop, {*main, *settings}, "save settings", after); }))
      << "the notice stays after the save: " << after;
  // Two changes of the switch: it is back where it was, as saved.
  EXPECT_NE(read_file(desktop.settings_file()).find("\"show_progress\": true"), std::string::npos)
      << read_file(desktop.settings_file());
  const auto stopped = desktop.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, 0) << desktop.log();
}

// A broken retry.png fails to convert to JPEG from the wheel; mended, it
// converts. Remove on the failed card in the main window takes the
// progress window's "Couldn't convert retry.png" with it, and the copy
// stays.
TEST_P(NoticeWindow, ARemovedFailedJobTakesItsNoticeAlong) {
  const bool dark = GetParam();
  TempDir files;
  const fs::path picture = files / "retry.png";
  ASSERT_TRUE(shell("convert -size 64x48 gradient:red-blue " + quoted(picture)));
  const std::uintmax_t whole = fs::file_size(picture);
  fs::resize_file(picture, whole / 2);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = appearance(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto main = desktop.wait_for_window("Quorvanta", kMainSize);
  ASSERT_TRUE(main) << main.error();
  const std::string look = dark ? "-dark" : "-light";
  const fs::path progress = shot_path("notice-job-failed" + look);
  const auto dropped = desktop.drag_to_operation({picture}, Modifier::Shift, "convert.png.jpg");
  ASSERT_TRUE(dropped) << dropped.error();
  ASSERT_TRUE(desktop.wait_until([&] { return another_window_reads(desktop, {*main}, "convert retry.png", progress); }))
      << "no failure: " << progress << "\n" << desktop.log();
  EXPECT_EQ(card_appearance_problem(progress, dark), std::nullopt);

  ASSERT_TRUE(shell("convert -size 64x48 gradient:red-blue " + quoted(picture)));
  const auto again = desktop.drag_to_operation({picture}, Modifier::Shift, "convert.png.jpg");
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(desktop.wait_until([&] { return fs::exists(files / "retry.jpg"); })) << desktop.log();
  ASSERT_FALSE(shell("identify " + quoted(files / "retry.jpg"))->empty());

  // The failed card's Remove, beside its Retry.
  const fs::path cards = shot_path("notice-job-cards" + look);
  std::optional<ShotWord> remove;
  ASSERT_TRUE(desktop.wait_until([&] {
    desktop.settle(*main);
    return desktop.screenshot(*main, cards) && (remove = word_at(cards, "Remove"));
  })) << cards;
  desktop.click(*main, remove->x, remove->y);
  const fs::path after = shot_path("notice-job-removed" + look);
  EXPECT_TRUE(desktop.wait_until([&] { return !another_window_reads(desktop, {*main}, "convert retry.png", after); }))
      << "the failure stays: " << after;
  desktop.settle(*main);
  ASSERT_TRUE(desktop.screenshot(*main, cards));
  EXPECT_FALSE(word_at(cards, "Retry")) << "the failed card is gone: " << cards;
  EXPECT_TRUE(fs::exists(files / "retry.jpg"));
  const auto stopped = desktop.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Themes, NoticeWindow, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
}  // namespace quorvanta::testing
