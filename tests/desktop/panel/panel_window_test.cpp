// The real quorvanta-desktop on its own display, driven like a user: files
// dropped on the main window or handed over by the wheel, the operation
// chosen and run from the keyboard, the outputs checked on disk, and the
// window saved as a screenshot in light and dark.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kReturn = 0xff0d;

std::filesystem::path write_photo(const TempDir& dir, const std::string& name, int width = 96, int height = 64) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2 % 256, y * 3 % 256, 160));
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("panel-" + name + ".png");
}

// Job rows stay off the HUD, whose window would lie over the shots.
std::string launch_settings(bool dark) {
  return dark ? R"({"appearance": "dark", "show_progress": false})" : R"({"appearance": "light", "show_progress": false})";
}

void save_shot(DesktopDriver& desktop, const DesktopWindow& window, const std::string& name) {
  const std::filesystem::path shot = shot_path(name);
  std::filesystem::create_directories(shot.parent_path());
  const auto saved = desktop.screenshot(window, shot);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
}

// Tab `tabs` times, press Space, and save a shot once the window settled.
void tab_press_and_shoot(DesktopDriver& desktop, const DesktopWindow& window, int tabs, const std::string& name) {
  for (int i = 0; i < tabs; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  desktop.settle(window);
  save_shot(desktop, window, name);
}

// The words read on a shot in lines, each left to right: words whose
// middles lie within a few pixels of one row make a line.
std::vector<std::vector<std::string>> shot_lines(const std::filesystem::path& shot) {
  std::vector<ShotWord> words = shot_words(shot);
  std::ranges::sort(words, [](const ShotWord& a, const ShotWord& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
  std::vector<std::vector<ShotWord>> rows;
  for (ShotWord& word : words) {
    if (rows.empty() || word.y - rows.back().front().y > 6) rows.emplace_back();
    rows.back().push_back(std::move(word));
  }
  std::vector<std::vector<std::string>> lines;
  for (std::vector<ShotWord>& row : rows) {
    std::ranges::sort(row, {}, &ShotWord::x);
    auto& line = lines.emplace_back();
    for (ShotWord& word : row) line.push_back(std::move(word.text));
  }
  return lines;
}

// Shoots the window until tesseract reads each of `phrases` on it: the
// panel's own sign that what the test waits for has come (the files read,
// with their heading and targets; a notice; a job's end).
bool shows(DesktopDriver& desktop, const DesktopWindow& window, const std::string& name,
           std::initializer_list<std::string_view> phrases) {
  const std::filesystem::path shot = shot_path(name);
  std::filesystem::create_directories(shot.parent_path());
  return desktop.wait_until([&] {
    desktop.settle(window);
    if (!desktop.screenshot(window, shot)) return false;
    return std::ranges::all_of(phrases, [&](std::string_view phrase) { return shot_reads(shot, phrase); });
  });
}

class PanelWindow : public ::testing::TestWithParam<bool> {};

// Two PNGs dropped on the main window, then the keyboard only: Tab to the
// first Convert entry (JPEG), Space, Shift+Tab round to Run, Space.
TEST_P(PanelWindow, DroppedFilesConvertFromTheKeyboard) {
  const bool dark = GetParam();
  TempDir files;
  const auto a = write_photo(files, "a.png");
  const auto b = write_photo(files, "b.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (const auto& path : {a, b}) {
    const auto dropped = desktop.drop_on_window(*window, {path});
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << desktop.log();
  }
  ASSERT_TRUE(shows(desktop, *window, dark ? "dropped-two-dark" : "dropped-two-light", {"CONVERT 2 FILES TO", "JPEG"}))
      << desktop.log();
  desktop.focus(*window);
  // Settings, Choose files…, two Remove controls and four tabs come first.
  for (int i = 0; i < 9; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  desktop.settle(*window);
  for (int i = 0; i < 9; ++i) desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kSpace);
  ASSERT_TRUE(wait_until([&] {
    return std::filesystem::exists(files / "a.jpg") && std::filesystem::exists(files / "b.jpg");
  })) << desktop.log();
  EXPECT_TRUE(shows(desktop, *window, dark ? "convert-dark" : "convert-light", {"2 converted"}));
  EXPECT_TRUE(std::filesystem::exists(a));
  const auto stopped = desktop.stop();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, 0);
}

// After a batch of jobs fills the job list, a tool with a slider, size
// fields and a notice keeps its rows whole: the column above the jobs
// scrolls instead of squashing them.
TEST_P(PanelWindow, OptionsKeepTheirRowsBesideALongJobList) {
  const bool dark = GetParam();
  TempDir files;
  std::vector<std::filesystem::path> photos;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) photos.push_back(write_photo(files, name));
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (const auto& path : photos) ASSERT_TRUE(desktop.drop_on_window(*window, {path}));
  ASSERT_TRUE(shows(desktop, *window, dark ? "dropped-four-dark" : "dropped-four-light", {"CONVERT 4 FILES TO", "JPEG"}))
      << desktop.log();
  desktop.focus(*window);
  // Settings, Choose files…, four Remove controls and four tabs: JPEG; then
  // back round to Run.
  for (int i = 0; i < 11; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  desktop.settle(*window);
  for (int i = 0; i < 11; ++i) desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kSpace);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(files / "d.jpg"); })) << desktop.log();
  // The Tools tab, then Fit to size, where the tools list lays them out.
  desktop.click(*window, 486, 87);
  desktop.settle(*window);
  desktop.click(*window, 558, 227);
  desktop.settle(*window);
  save_shot(desktop, *window, dark ? "options-beside-jobs-dark" : "options-beside-jobs-light");
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A WAV of two silent samples: a sound that shares no target with pictures.
void write_short_wav(const std::filesystem::path& path) {
  std::ofstream wav(path.string(), std::ios::binary);
  const unsigned char header[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
                                  'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
  wav.write(reinterpret_cast<const char*>(header), sizeof header);
}

// A sound that shares no conversion with the pictures is marked and removed;
// a picture replaced after it was added fails with Retry offered, and only
// the untouched one is converted.
TEST(PanelWindowMixed, ARemovedAndAChangedInputWriteNothing) {
  TempDir files;
  const auto a = write_photo(files, "a.png");
  const auto c = write_photo(files, "c.png");
  write_short_wav(files / "b.wav");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (const auto& path : {a, c, files / "b.wav"}) {
    const auto dropped = desktop.drop_on_window(*window, {path});
    ASSERT_TRUE(dropped) << dropped.error();
  }
  ASSERT_TRUE(shows(desktop, *window, "mixed-flagged", {"CONVERT 3 FILES TO", "Convert separately"})) << desktop.log();
  desktop.focus(*window);
  // Settings, Choose files…, then the three rows' Remove controls.
  for (int i = 0; i < 5; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  ASSERT_TRUE(shows(desktop, *window, "mixed-removed", {"CONVERT 2 FILES TO", "JPEG"})) << desktop.log();
  // a.png changes after it was taken in.
  write_photo(files, "a.png", 50, 50);
  for (int i = 0; i < 9; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  desktop.settle(*window);
  for (int i = 0; i < 9; ++i) desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kSpace);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(files / "c.jpg"); })) << desktop.log();
  EXPECT_TRUE(shows(desktop, *window, "mixed-failed", {"1 converted", "1 failed"}));
  EXPECT_FALSE(std::filesystem::exists(files / "a.jpg"));
  EXPECT_FALSE(std::filesystem::exists(files / "b.jpg"));
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// The window with nothing added, then its Recipes tab, reached from the
// keyboard: the heading gives no count and the search field has its box.
TEST_P(PanelWindow, TheEmptyWindowAndTheRecipesTab) {
  const bool dark = GetParam();
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  EXPECT_TRUE(shows(desktop, *window, dark ? "empty-dark" : "empty-light", {"Drop files here"}));
  desktop.focus(*window);
  // Settings, Choose files…, then the four tabs: the last is Recipes.
  tab_press_and_shoot(desktop, *window, 6, dark ? "recipes-dark" : "recipes-light");
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A file dropped from a folder that is gone gets a note in plain words; a
// photo's Find duplicates, chosen from the keyboard, offers nowhere to save,
// and Enter on it then opens the duplicates window.
TEST_P(PanelWindow, AGoneFolderAndTheDuplicatesScan) {
  const bool dark = GetParam();
  TempDir files;
  const auto photo = write_photo(files, "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(desktop.drop_on_window(*window, {files / "gone" / "lost.png"}));
  ASSERT_TRUE(desktop.drop_on_window(*window, {photo}));
  ASSERT_TRUE(shows(desktop, *window, dark ? "gone-dark" : "gone-light",
                    {"CONVERT 1 FILE TO", "The file or its folder is gone."}))
      << desktop.log();
  desktop.focus(*window);
  // Settings, Choose files…, the row's Remove, Convert, then Tools.
  tab_press_and_shoot(desktop, *window, 5, dark ? "tools-dark" : "tools-light");
  // Actions, Recipes, then the sixteenth tool: Find duplicates.
  tab_press_and_shoot(desktop, *window, 18, dark ? "duplicates-dark" : "duplicates-light");
  const auto duplicates_open = [&] {
    for (const DesktopWindow& w : desktop.windows()) {
      if (w.title.starts_with("Duplicates · ")) return true;
    }
    return false;
  };
  EXPECT_FALSE(duplicates_open());  // chosen, nothing opened yet
  desktop.press_key(kReturn);
  EXPECT_TRUE(wait_until(duplicates_open)) << desktop.log();
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A note and a sound share no target: the notice marks one but names no
// target that only the other offers.
TEST(PanelWindowMixed, FilesSharingNoTargetAreToldPlainly) {
  TempDir files;
  std::ofstream((files / "a.md").string()) << "# Notes\n\nA line.\n";
  write_short_wav(files / "b.wav");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (const auto& path : {files / "a.md", files / "b.wav"}) ASSERT_TRUE(desktop.drop_on_window(*window, {path}));
  EXPECT_TRUE(shows(desktop, *window, "mixed-nothing-shared", {"Remove the marked files or convert them"}))
      << desktop.log();
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// Where the accent-filled button inside the region is: the chosen entry.
// The tools list's layout changes with the engines this build has, so the
// entry is found by its fill rather than by a fixed place.
std::optional<std::pair<int, int>> accent_button(const std::filesystem::path& shot, QColor accent, QRect region) {
  const QImage image(QString::fromStdString(shot.string()));
  QRect found;
  for (int y = region.top(); y <= region.bottom() && y < image.height(); ++y) {
    for (int x = region.left(); x <= region.right() && x < image.width(); ++x) {
      if (image.pixelColor(x, y).rgb() == accent.rgb()) found |= QRect(x, y, 1, 1);
    }
  }
  if (found.isEmpty()) return std::nullopt;
  return std::pair{found.center().x(), found.center().y()};
}

// A tool chosen with a click keeps the keyboard with the panel: the chosen
// entry shows its focus ring, and Enter runs it as it does at the end of
// the Tab road.
TEST_P(PanelWindow, AClickedToolShowsItsFocusAndRunsOnEnter) {
  const bool dark = GetParam();
  TempDir files;
  const auto photo = write_photo(files, "photo.png", 120, 80);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  // The wheel hands the photo over with Adjust colors chosen on the Tools
  // tab; then it is clicked, as after a click on it in the list.
  ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.adjust_colors"));
  // The hand-over shows as the tool's options beside the chosen entry.
  const std::string handed_name = dark ? "adjust-handed-dark" : "adjust-handed-light";
  ASSERT_TRUE(shows(desktop, *window, handed_name, {"Tonal balance"})) << desktop.log();
  const std::filesystem::path handed = shot_path(handed_name);
  const auto entry = accent_button(handed, dark ? QColor(0x90, 0xB0, 0xFF) : QColor(0x24, 0x57, 0xD6),
                                   QRect(380, 120, 650, 280));
  ASSERT_TRUE(entry) << "no chosen entry in " << handed;
  desktop.click(*window, entry->first, entry->second);
  desktop.settle(*window);
  save_shot(desktop, *window, dark ? "adjust-clicked-dark" : "adjust-clicked-light");
  const auto output = files / "photo adjusted.png";
  EXPECT_FALSE(std::filesystem::exists(output)) << "the click chooses, nothing runs yet";
  desktop.press_key(kReturn);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(output); })) << desktop.log();
  EXPECT_EQ(QImage(QString::fromStdString(output.string())).size(), QSize(120, 80));
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// The names in the folder, sorted.
std::vector<std::string> folder_names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Converts the one row from the keyboard: Settings, Choose files…, the
// row's Remove and the four tabs, then JPEG; Shift+Tab as far back is Run.
void convert_the_one_row(DesktopDriver& desktop, const DesktopWindow& window) {
  desktop.focus(window);
  for (int i = 0; i < 8; ++i) desktop.press_key(kTab);
  desktop.press_key(kSpace);
  desktop.settle(window);
  for (int i = 0; i < 8; ++i) desktop.press_key(kTab, {Modifier::Shift});
  desktop.press_key(kSpace);
}

// The same PNG dropped three times is one row ("CONVERT 1 FILE TO"), and
// converting it writes one file.
TEST_P(PanelWindow, TheSameFileDroppedThreeTimesIsOneRow) {
  const bool dark = GetParam();
  TempDir files;
  const auto a = write_photo(files, "a.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (int i = 0; i < 3; ++i) {
    const auto dropped = desktop.drop_on_window(*window, {a});
    ASSERT_TRUE(dropped) << dropped.error() << "\n" << desktop.log();
  }
  ASSERT_TRUE(shows(desktop, *window, dark ? "dropped-thrice-dark" : "dropped-thrice-light",
                    {"CONVERT 1 FILE TO", "JPEG"}))
      << desktop.log();
  convert_the_one_row(desktop, *window);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(files / "a.jpg"); })) << desktop.log();
  // Every job of the batch has ended once the list says what came of them.
  EXPECT_TRUE(shows(desktop, *window, dark ? "dropped-thrice-converted-dark" : "dropped-thrice-converted-light",
                    {"converted", "Show in Files"}));
  EXPECT_EQ(folder_names(files), (std::vector<std::string>{"a.jpg", "a.png"}));
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// Where the failed job's Retry sits in the main window.
constexpr int kRetryX = 909;
constexpr int kRetryY = 738;

std::optional<DesktopWindow> progress_window(DesktopDriver& desktop) {
  for (const DesktopWindow& w : desktop.windows()) {
    if (w.title == "Quorvanta" && w.width == 360) return w;
  }
  return std::nullopt;
}

void save_progress_shot(DesktopDriver& desktop, const std::string& name) {
  const auto hud = progress_window(desktop);
  ASSERT_TRUE(hud) << "no progress window";
  desktop.settle(*hud);
  save_shot(desktop, *hud, name);
}

// A photo replaced after it was added fails to convert; Retry reads it again
// and converts it. The card then shows the success and offers no Retry, the
// progress window lets the failure go (and closes once the success has
// faded), and pressing again where Retry was writes nothing more.
TEST_P(PanelWindow, ARetryThatSucceededLeavesNoRetry) {
  const bool dark = GetParam();
  TempDir files;
  const auto a = write_photo(files, "a.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(desktop.drop_on_window(*window, {a}));
  ASSERT_TRUE(shows(desktop, *window, dark ? "retry-added-dark" : "retry-added-light", {"CONVERT 1 FILE TO", "JPEG"}))
      << desktop.log();
  write_photo(files, "a.png", 50, 50);  // changed after it was added
  convert_the_one_row(desktop, *window);
  ASSERT_TRUE(wait_until([&] { return progress_window(desktop).has_value(); })) << desktop.log();
  ASSERT_TRUE(shows(desktop, *window, dark ? "retry-failed-dark" : "retry-failed-light", {"The original changed."}))
      << desktop.log();
  save_progress_shot(desktop, dark ? "retry-failed-progress-dark" : "retry-failed-progress-light");
  EXPECT_EQ(folder_names(files), std::vector<std::string>{"a.png"});

  // Run has the focus: Retry comes next.
  desktop.press_key(kTab);
  desktop.press_key(kSpace);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(files / "a.jpg"); })) << desktop.log();
  save_progress_shot(desktop, dark ? "retry-done-progress-dark" : "retry-done-progress-light");
  EXPECT_TRUE(wait_until([&] { return !progress_window(desktop).has_value(); }))
      << "the progress window kept a row after the retry succeeded";
  desktop.settle(*window);
  save_shot(desktop, *window, dark ? "retry-done-dark" : "retry-done-light");

  // Where Retry was: its key again, and a click on its place. Nothing comes
  // of either, so nothing signals; the folder is looked at after the time a
  // conversion takes here.
  desktop.press_key(kSpace);
  desktop.click(*window, kRetryX, kRetryY);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(folder_names(files), (std::vector<std::string>{"a.jpg", "a.png"}));
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A long name's clash choices in SAVE TO keep what tells them apart (" 2",
// " (2)", the extension), each as wide as the card lets it be.
TEST_P(PanelWindow, TheNameClashChoicesKeepTheirEnds) {
  const bool dark = GetParam();
  TempDir files;
  const auto photo = write_photo(files, "palettes and patterns from the spring collection.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(dark)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(desktop.drop_on_window(*window, {photo}));
  ASSERT_TRUE(shows(desktop, *window, dark ? "long-name-dark" : "long-name-light", {"CONVERT 1 FILE TO", "JPEG"}))
      << desktop.log();
  desktop.focus(*window);
  // Settings, Choose files…, Remove and four tabs come before JPEG.
  tab_press_and_shoot(desktop, *window, 8, dark ? "save-to-dark" : "save-to-light");
  const std::filesystem::path shot = shot_path(dark ? "save-to-dark" : "save-to-light");
  EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
  ASSERT_TRUE(shot_reads(shot, "SAVE TO")) << shot;
  // Each choice keeps its start and the end that tells it from the other;
  // the middle of the long name gives way.
  // (The sentence above them names both whole over three lines, none of
  // which holds the start and ends in either: "If the name exists: …the",
  // "spring collection.jpg → …patterns", "from the spring collection 2.jpg".)
  // Tesseract reads the dot before "jpg" as a comma as often as not.
  const auto undotted = [](std::string word) {
    std::erase_if(word, [](char c) { return c == '.' || c == ','; });
    return word;
  };
  const auto lines = shot_lines(shot);
  // A line holding the start of the name and ending in `end`; a button's
  // edge read as a bracket is not a word.
  const auto a_choice = [&](const std::string& end) {
    return std::ranges::any_of(lines, [&](const std::vector<std::string>& line) {
      std::vector<std::string> words;
      for (const std::string& w : line) {
        if (std::ranges::any_of(w, [](unsigned char c) { return std::isalnum(c); })) words.push_back(w);
      }
      return std::ranges::find(words, "palettes") != words.end() && undotted(words.back()) == undotted(end);
    });
  };
  EXPECT_TRUE(a_choice("2.jpg")) << shot;
  EXPECT_TRUE(a_choice("(2).jpg")) << shot;
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A folder among three pictures: the Convert card says it is a folder.
TEST(PanelWindowMixed, AFolderAmongPicturesIsSaidToBeAFolder) {
  TempDir files;
  std::vector<std::filesystem::path> dropped;
  for (const char* name : {"a.png", "b.png", "c.png"}) dropped.push_back(write_photo(files, name));
  std::filesystem::create_directories(files / "folder1");
  dropped.push_back(files / "folder1");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  for (const auto& path : dropped) ASSERT_TRUE(desktop.drop_on_window(*window, {path}));
  EXPECT_TRUE(shows(desktop, *window, "folder-among-pictures", {"is a folder"})) << shot_path("folder-among-pictures");
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, PanelWindow, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dark" : "light"); });

// The wheel's Adjust colors hands the photo to the main window with the tool
// chosen; Enter runs it.
TEST(PanelWindowFromTheWheel, AdjustColorsRunsFromTheMainWindow) {
  TempDir files;
  const auto photo = write_photo(files, "photo.png", 120, 80);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  const auto dropped = desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.adjust_colors");
  ASSERT_TRUE(dropped) << dropped.error();
  ASSERT_TRUE(shows(desktop, *window, "adjust-chosen", {"Tonal balance"})) << desktop.log();
  desktop.focus(*window);
  desktop.press_key(kReturn);
  const auto output = files / "photo adjusted.png";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(output); })) << desktop.log();
  const QImage written(QString::fromStdString(output.string()));
  EXPECT_EQ(written.width(), 120);
  EXPECT_EQ(written.height(), 80);
  EXPECT_EQ(QImage(QString::fromStdString(photo.string())).size(), QSize(120, 80));
  desktop.settle(*window);
  save_shot(desktop, *window, "adjust-done");
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

// A photo emptied after it was handed over: a note names it, nothing is written.
TEST(PanelWindowFromTheWheel, AnEmptiedPhotoGetsANoteAndNothingIsWritten) {
  TempDir files;
  const auto photo = write_photo(files, "photo.png");
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY, .settings = launch_settings(false)});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error();
  ASSERT_TRUE(desktop.drag_to_operation({photo}, Modifier::Ctrl, "tool.image.adjust_colors"));
  ASSERT_TRUE(shows(desktop, *window, "emptied-handed", {"Tonal balance"})) << desktop.log();
  std::filesystem::resize_file(photo, 0);
  desktop.focus(*window);
  desktop.press_key(kReturn);
  EXPECT_TRUE(shows(desktop, *window, "emptied", {"The original changed."})) << desktop.log();
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "photo.png");
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(desktop.stop().value_or(-1), 0);
}

}  // namespace
}  // namespace quorvanta::testing
