// The bleep window as a person works it: a spoken WAV (espeak-ng) dropped
// on the Tools wheel's Bleep, a passage dragged across the waveform and the
// copy saved, then measured with sox: a steady tone where the passage was,
// the samples around it untouched. The command-line tool covers with
// silence, an MP3 stays an MP3 (ffprobe), and a file that is not audio
// shows its sentence and leaves nothing beside it. Screenshots light and
// dark through editor-preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

// The window's layout at 1120 × 700: 24 px padding, the track 8 px inside
// the waveform canvas, which spans the window less the padding.
constexpr int kWindowWidth = 1120, kWindowHeight = 700;
constexpr double kTrackLeft = 24 + 8, kTrackWidth = kWindowWidth - 48 - 16;
constexpr int kTrackY = 300;
// The save button at the right end of the one controls row.
constexpr int kSaveX = 1030, kSaveY = 598;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

double duration_of(const std::filesystem::path& file) {
  const std::string out =
      run(fmt::format("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '{}'", file.string()));
  return out.empty() ? 0 : std::stod(out);
}

// sox's statistics of [from, to) seconds of a file, one value by its name.
double stat_of(const std::filesystem::path& file, double from, double to, const std::string& name) {
  const std::string out =
      run(fmt::format("sox '{}' -n trim {} ={} stat 2>&1", file.string(), from, to));
  const auto at = out.find(name);
  if (at == std::string::npos) return std::nan("");
  const auto colon = out.find(':', at);
  return std::stod(out.substr(colon + 1));
}

// The 16-bit samples of [from, to) seconds.
std::string samples_of(const std::filesystem::path& file, double from, double to) {
  return run(fmt::format("sox '{}' -t s16 - trim {} ={} 2>/dev/null", file.string(), from, to));
}

std::filesystem::path speech(const std::filesystem::path& dir, const std::string& name = "speech.wav") {
  const std::filesystem::path path = dir / name;
  const std::string command = fmt::format(
      "espeak-ng -w '{}' 'Quorvanta marks a passage here and covers it with a tone.' > /dev/null 2>&1",
      path.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png");
}

// Shoots the window until tesseract reads `phrase` on it: the editor's own
// sign that it has reached the state the test waits for.
bool shows(DesktopDriver& d, const DesktopWindow& window, const std::string& shot, std::string_view phrase) {
  return d.wait_until([&] {
    d.settle(window);
    return d.screenshot(window, shot_path(shot)) && shot_reads(shot_path(shot), phrase);
  });
}

// The keys' hint shows once the clip is read and the keys work.
constexpr std::string_view kKeysShown = "previous, next";

int track_x(double time, double duration) { return static_cast<int>(std::lround(kTrackLeft + kTrackWidth * time / duration)); }

std::size_t files_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// editor-preview's bleep window on the file, in the light or dark theme.
DesktopLaunch preview_launch(const std::filesystem::path& file, bool dark) {
  return DesktopLaunch{.program = QV_EDITOR_PREVIEW,
                       .arguments = {"tool.audio.bleep", file.string()},
                       .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"};
}

// Drags over [from, to] seconds and presses Save; the copy's path.
void mark_and_save(DesktopDriver& d, const DesktopWindow& window, double from, double to, double duration,
                   const std::string& shot) {
  d.drag(window, track_x(from, duration), kTrackY, track_x(to, duration), kTrackY);
  d.settle(window);
  ASSERT_TRUE(d.screenshot(window, shot_path(shot)));
  d.click(window, kSaveX, kSaveY);
}

TEST(BleepWindow, ADraggedPassageIsCoveredWithATone) {
  TempDir files;
  const std::filesystem::path wav = speech(files.path());
  const double duration = duration_of(wav);
  ASSERT_GT(duration, 1.5);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({wav}, Modifier::Ctrl, "tool.audio.bleep"));
  const auto editor = desktop.wait_for_window("Bleep · speech.wav", WindowSize{kWindowWidth, kWindowHeight});
  ASSERT_TRUE(editor) << editor.error();
  ASSERT_TRUE(shows(desktop, *editor, "bleep-window-loaded", kKeysShown)) << shot_path("bleep-window-loaded");
  mark_and_save(desktop, *editor, 0.5, 1.0, duration, "bleep-window-marked");

  const std::filesystem::path saved = files / "speech bleeped.wav";
  ASSERT_TRUE(wait_for_file(saved)) << desktop.log();
  // A 1 kHz tone at -15 dBFS (RMS 0.126) inside the passage.
  EXPECT_NEAR(stat_of(saved, 0.55, 0.95, "RMS     amplitude"), 0.1257, 0.01);
  EXPECT_NEAR(stat_of(saved, 0.55, 0.95, "Rough   frequency"), 1000, 30);
  EXPECT_NEAR(duration_of(saved), duration, 0.01);
  // The speech around it, sample for sample.
  EXPECT_EQ(samples_of(saved, 0, 0.48), samples_of(wav, 0, 0.48));
  EXPECT_EQ(samples_of(saved, 1.02, duration), samples_of(wav, 1.02, duration));
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(files_in(files.path()), 2u);
}

// The keys alone, from the moment the window opens: Enter first is refused
// with its reason, Shift+Right twice and I mark a passage at 2 s with no B
// or click first, Shift+Right twice and O end it at 4 s, and Enter saves.
TEST(BleepWindow, TheKeysWorkFromTheStart) {
  constexpr std::uint32_t kRight = 0xff53, kReturn = 0xff0d;
  constexpr std::string_view kRefusal = "Drag across the waveform to mark a passage to bleep.";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const std::filesystem::path wav = files / "hum.wav";
    ASSERT_EQ(std::system(fmt::format("ffmpeg -v error -f lavfi -i sine=frequency=330:d=6 '{}'", wav.string()).c_str()), 0);
    DesktopDriver preview(preview_launch(wav, dark));
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Bleep · hum.wav", WindowSize{kWindowWidth, kWindowHeight});
    ASSERT_TRUE(editor) << editor.error();
    const std::string first = dark ? "bleep-enter-first-dark" : "bleep-enter-first-light";
    ASSERT_TRUE(shows(preview, *editor, first, kKeysShown)) << shot_path(first);
    ASSERT_FALSE(shot_reads(shot_path(first), kRefusal)) << "refused before Enter: " << shot_path(first);
    preview.focus(*editor);
    preview.press_key(kReturn);
    // Enter with nothing marked is refused in words, and writes nothing.
    EXPECT_TRUE(shows(preview, *editor, first, kRefusal)) << shot_path(first);
    EXPECT_EQ(files_in(files.path()), 1u);
    const auto keys = [&](int rights, const char* letter) {
      for (int i = 0; i < rights; ++i) preview.press_key(kRight, {Modifier::Shift});
      ASSERT_TRUE(preview.type(letter));
      preview.settle(*editor);
    };
    keys(2, "i");
    keys(2, "o");
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot_path(dark ? "bleep-keys-only-dark" : "bleep-keys-only-light")));
    preview.press_key(kReturn);

    const std::filesystem::path saved = files / "hum bleeped.wav";
    ASSERT_TRUE(wait_for_file(saved)) << preview.log();
    EXPECT_NEAR(duration_of(saved), 6, 0.01);
    EXPECT_NEAR(stat_of(saved, 2.05, 3.95, "Rough   frequency"), 1000, 30) << "the tone from 2 s to 4 s";
    EXPECT_NEAR(stat_of(saved, 2.05, 3.95, "RMS     amplitude"), 0.1257, 0.01);
    EXPECT_NEAR(stat_of(saved, 0.1, 1.9, "Rough   frequency"), 330, 20) << "the hum before it";
    EXPECT_NEAR(stat_of(saved, 4.1, 5.9, "Rough   frequency"), 330, 20) << "and after it";
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
  }
}

TEST(BleepWindow, TheCommandLineCoversWithSilence) {
  TempDir files;
  const std::filesystem::path wav = speech(files.path());
  const std::string command =
      fmt::format("'{}' run tool.audio.bleep '{}' --param 'times=[0.5,1.0]' --param sound=silence > /dev/null 2>&1",
                  QV_CLI_BINARY, wav.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::filesystem::path saved = files / "speech bleeped.wav";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(stat_of(saved, 0.52, 0.98, "Maximum amplitude"), 0);
  EXPECT_GT(stat_of(wav, 0.52, 0.98, "Maximum amplitude"), 0.01) << "there was speech there";
}

TEST(BleepWindow, AnMp3StaysAnMp3AndAFileThatIsNotAudioLeavesNothing) {
  TempDir files;
  const std::filesystem::path wav = speech(files.path(), "voice.wav");
  const std::filesystem::path mp3 = files / "speech.mp3";
  ASSERT_EQ(std::system(fmt::format("ffmpeg -v error -i '{}' -codec:a libmp3lame -b:a 96k '{}'", wav.string(),
                                    mp3.string())
                            .c_str()),
            0);
  std::filesystem::remove(wav);
  const double duration = duration_of(mp3);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview(preview_launch(mp3, dark));
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Bleep · speech.mp3", WindowSize{kWindowWidth, kWindowHeight});
    ASSERT_TRUE(editor) << editor.error();
    const std::string loaded = dark ? "bleep-mp3-loaded-dark" : "bleep-mp3-loaded-light";
    ASSERT_TRUE(shows(preview, *editor, loaded, kKeysShown)) << shot_path(loaded);
    if (dark) {
      // Two passages, the second selected with its remove button.
      preview.drag(*editor, track_x(0.2, duration), kTrackY, track_x(0.6, duration), kTrackY);
      preview.settle(*editor);
      preview.drag(*editor, track_x(1.0, duration), kTrackY, track_x(1.6, duration), kTrackY);
      preview.settle(*editor);
      ASSERT_TRUE(preview.screenshot(*editor, shot_path("bleep-preview-dark")));
    } else {
      mark_and_save(preview, *editor, 0.5, 1.0, duration, "bleep-preview-light");
      const std::filesystem::path saved = files / "speech bleeped.mp3";
      ASSERT_TRUE(wait_for_file(saved)) << preview.log();
      const std::string format = run(fmt::format(
          "ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '{}'", saved.string()));
      EXPECT_EQ(format, "mp3\n");
    }
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
  }

  TempDir broken;
  const std::filesystem::path junk = broken / "speech.wav";
  std::ofstream(junk) << "RIFF but not really a wave file at all";
  DesktopDriver preview({.program = QV_EDITOR_PREVIEW, .arguments = {"tool.audio.bleep", junk.string()}});
  ASSERT_TRUE(preview.ok()) << preview.error();
  const auto editor = preview.wait_for_window("Bleep · speech.wav", WindowSize{kWindowWidth, kWindowHeight});
  ASSERT_TRUE(editor) << editor.error();
  EXPECT_TRUE(shows(preview, *editor, "bleep-preview-broken", "preview speech.wav"))
      << shot_path("bleep-preview-broken");
  preview.click(*editor, kSaveX, kSaveY);
  preview.settle(*editor);
  EXPECT_EQ(files_in(broken.path()), 1u) << "nothing beside the broken file";
  const auto status = preview.stop();
  ASSERT_TRUE(status) << status.error();
}

}  // namespace
}  // namespace quorvanta::testing
