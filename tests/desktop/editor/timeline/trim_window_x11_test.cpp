// The trim window as a person drives it: editor-preview opens a clip made
// here with lavfi as a wheel drop does (the real engines, pool and
// services) on its own display. The timeline is clicked, the range is set
// with Home, Shift+Right, I and O, Save is clicked, and the copy is read
// back with ffprobe beside the command-line tool's own trim. A WAV is
// trimmed the same way; a source deleted before the save and a damaged MP4
// write nothing. FFmpeg runs through a wrapper that logs each run, which
// shows that the frame at the playhead is read before the filmstrip.
// Screenshots of each window are saved, light and dark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kHome = 0xff50, kRight = 0xff53;
const WindowSize kWindow{1120, 700};

// Where the window's parts are (window coordinates, 1120 × 700): the
// timeline canvas and the Save button of the controls row. A sound file
// has no preview, so its timeline fills the room the preview takes.
struct Layout {
  int timeline_x, timeline_y, save_x, save_y;
};
constexpr Layout kVideo{560, 520, 1020, 624};
constexpr Layout kAudio{560, 300, 1020, 592};

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png");
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first logged run whose arguments hold `needle`; -1 when none does.
int first_run_with(const std::vector<std::string>& runs, const std::string& needle) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

std::optional<double> duration_of(const std::filesystem::path& file) {
  const auto out = shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + quoted(file));
  if (!out || out->empty()) return std::nullopt;
  return std::strtod(out->c_str(), nullptr);
}

std::string streams_of(const std::filesystem::path& file) {
  return shell("ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 " + quoted(file))
      .value_or("<ffprobe failed>");
}

std::size_t files_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// Waits until the file exists and its size holds still.
class TrimWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = shell("command -v ffmpeg");
    ASSERT_TRUE(found && !found->empty()) << "ffmpeg is needed";
    ffmpeg_ = found->substr(0, found->find('\n'));
    // Every run of ffmpeg the program makes is logged, one a line.
    log_ = tools_ / "runs.log";
    const std::filesystem::path wrapper =
        tools_.write("ffmpeg", "#!/bin/sh\necho \"$*\" >> " + quoted(log_) + "\nexec " + quoted(ffmpeg_) + " \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    ::setenv("QUORVANTA_FFMPEG", wrapper.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QUORVANTA_FFMPEG"); }

  std::filesystem::path make(const std::string& name, const std::string& arguments) {
    const std::filesystem::path path = files_ / name;
    EXPECT_TRUE(shell(quoted(ffmpeg_) + " -nostdin -loglevel error -y " + arguments + " " + quoted(path)));
    return path;
  }

  std::unique_ptr<DesktopDriver> open(const std::filesystem::path& file, bool dark,
                                      const std::string& operation = "tool.video.trim") {
    auto preview = std::make_unique<DesktopDriver>(
        DesktopLaunch{.program = QV_EDITOR_PREVIEW,
                      .arguments = {operation, file.string()},
                      .settings = dark ? R"({"appearance": "dark", "reveal_after_convert": false})"
                                        : R"({"appearance": "light", "reveal_after_convert": false})"});
    EXPECT_TRUE(preview->ok()) << preview->error();
    return preview;
  }

  // Waits until the filmstrip and the waveform are in: the waveform's run
  // is the last the window makes, so the log holds still after it.
  void wait_for_strip() {
    ASSERT_TRUE(wait_until([&] { return first_run_with(lines_of(log_), "pcm_f32le") >= 0; })) << "the waveform was never read";
    pause(1500);
  }

  void shoot(DesktopDriver& preview, const DesktopWindow& window, const std::string& name, bool dark) {
    preview.settle(window);
    const std::filesystem::path shot = shot_path(name + (dark ? "-dark" : "-light"));
    const auto saved = preview.screenshot(window, shot);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt) << shot;
  }

  // The timeline pressed, Home, Shift+Right twice, I, Shift+Right three
  // times, O: the range 2 s to 5 s.
  void choose_two_to_five(DesktopDriver& preview, const DesktopWindow& window, const Layout& at) {
    preview.click(window, at.timeline_x, at.timeline_y);
    pause(300);
    preview.press_key(kHome);
    for (int i = 0; i < 2; ++i) {
      pause(100);
      preview.press_key(kRight, {Modifier::Shift});
    }
    pause(100);
    ASSERT_TRUE(preview.type("i"));
    for (int i = 0; i < 3; ++i) {
      pause(100);
      preview.press_key(kRight, {Modifier::Shift});
    }
    pause(100);
    ASSERT_TRUE(preview.type("o"));
    pause(600);
  }

  // The saved copy of a 2 s to 5 s trim: three seconds (a frame's leeway)
  // with its picture and its sound.
  static void expect_three_seconds_of_both(DesktopDriver& preview, const std::filesystem::path& saved) {
    ASSERT_TRUE(wait_for_file(saved)) << preview.log();
    pause(500);
    const auto kept = duration_of(saved);
    ASSERT_TRUE(kept);
    EXPECT_NEAR(*kept, 3.0, 1.0 / 30 + 0.03);
    EXPECT_EQ(streams_of(saved), "video\naudio\n");
  }

  // After a save the window closes and the program ends by itself; else it
  // is asked to quit. Its exit status.
  static void finish(DesktopDriver& preview, const std::string& title) {
    const auto open = [&] {
      for (const DesktopWindow& w : preview.windows()) {
        if (w.title == title) return true;
      }
      return false;
    };
    // A failed save leaves the window open: this wait may end unanswered.
    for (int i = 0; i < 100 && open(); ++i) pause(100);
    const auto status = open() ? preview.stop() : preview.wait_for_exit();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
  }

  TempDir files_, tools_;
  std::filesystem::path ffmpeg_, log_;
};

TEST_F(TrimWindow, AVideoTrimmedByKeysAndClicksKeepsThreeSecondsAndBothStreams) {
  const std::filesystem::path clip = make("clip.mp4", "-f lavfi -i testsrc2=s=640x360:r=30:d=10 -f lavfi -i sine=d=10 "
                                                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  auto preview = open(clip, false);
  const auto window = preview->wait_for_window("Trim · clip.mp4", kWindow);
  ASSERT_TRUE(window) << window.error();
  wait_for_strip();
  // The frame at the playhead (its filter resets the time base) was read
  // before the first thumbnail (82 × 46) of the strip, and the strip before
  // the waveform.
  const std::vector<std::string> runs = lines_of(log_);
  const int frame = first_run_with(runs, "settb=1/1000000");
  const int thumbnail = first_run_with(runs, "scale=82:46");
  ASSERT_GE(frame, 0) << "no frame was read";
  ASSERT_GE(thumbnail, 0) << "no thumbnail was read";
  EXPECT_LT(frame, thumbnail);
  EXPECT_LT(thumbnail, first_run_with(runs, "pcm_f32le"));
  preview->focus(*window);
  shoot(*preview, *window, "trim-video-loaded", false);

  choose_two_to_five(*preview, *window, kVideo);
  shoot(*preview, *window, "trim-video-range", false);
  preview->click(*window, kVideo.save_x, kVideo.save_y);

  const std::filesystem::path saved = files_ / "clip trimmed.mp4";
  expect_three_seconds_of_both(*preview, saved);
  const auto kept = duration_of(saved);
  ASSERT_TRUE(kept);

  // The command-line tool with the same range makes the same length.
  TempDir cli;
  const std::filesystem::path copy = cli / "clip.mp4";
  std::filesystem::copy_file(clip, copy);
  ASSERT_TRUE(shell(quoted(QV_CLI_BINARY) + " run tool.video.trim " + quoted(copy) +
                    " --param 'range={\"start\":2,\"end\":5}' > /dev/null 2>&1"));
  const auto reference = duration_of(cli / "clip trimmed.mp4");
  ASSERT_TRUE(reference);
  EXPECT_NEAR(*kept, *reference, 1.0 / 30);

  finish(*preview, "Trim · clip.mp4");
  EXPECT_EQ(files_in(files_.path()), 2u) << "the clip and its copy";
}

// Enter first, before any click and while the filmstrip still loads: the
// whole clip is no trim, and the editor goes on answering. Its keys work
// without a click on the timeline: Shift+Right twice, I, End, Shift+Left, O
// keep 2 s to 5 s, and Enter saves that.
TEST_F(TrimWindow, EnterFirstThenTheKeysAloneTrimTheClip) {
  constexpr std::uint32_t kEnd = 0xff57, kLeft = 0xff51, kReturn = 0xff0d;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    std::filesystem::remove(log_);  // the strip's runs of this window only
    const std::string name = dark ? "night.mp4" : "day.mp4";
    const std::filesystem::path clip = make(name, "-f lavfi -i testsrc2=s=640x360:r=30:d=6 -f lavfi -i sine=d=6 "
                                                  "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    auto preview = open(clip, dark);
    const std::string title = "Trim · " + name;
    const auto window = preview->wait_for_window(title, kWindow);
    ASSERT_TRUE(window) << window.error();
    preview->focus(*window);
    pause(300);
    preview->press_key(kReturn);
    wait_for_strip();
    preview->press_key(kReturn);
    pause(600);
    shoot(*preview, *window, "trim-enter-first", dark);
    for (int i = 0; i < 2; ++i) {
      preview->press_key(kRight, {Modifier::Shift});
      pause(100);
    }
    ASSERT_TRUE(preview->type("i"));
    pause(100);
    preview->press_key(kEnd);
    pause(100);
    preview->press_key(kLeft, {Modifier::Shift});
    pause(100);
    ASSERT_TRUE(preview->type("o"));
    pause(600);
    shoot(*preview, *window, "trim-keys-only", dark);
    preview->press_key(kReturn);

    expect_three_seconds_of_both(*preview, files_ / (clip.stem().string() + " trimmed.mp4"));
    finish(*preview, title);
  }
}

TEST_F(TrimWindow, AWavTrimmedTheSameWayLastsThreeSeconds) {
  const std::filesystem::path song = make("song.wav", "-f lavfi -i sine=frequency=330:d=10");
  auto preview = open(song, true, "tool.audio.trim");
  const auto window = preview->wait_for_window("Trim · song.wav", kWindow);
  ASSERT_TRUE(window) << window.error();
  wait_for_strip();
  EXPECT_LT(first_run_with(lines_of(log_), "setsar=1"), 0) << "a sound file reads no pictures";
  preview->focus(*window);
  choose_two_to_five(*preview, *window, kAudio);
  shoot(*preview, *window, "trim-audio-range", true);
  preview->click(*window, kAudio.save_x, kAudio.save_y);

  const std::filesystem::path saved = files_ / "song trimmed.wav";
  ASSERT_TRUE(wait_for_file(saved)) << preview->log();
  pause(500);
  const auto kept = duration_of(saved);
  ASSERT_TRUE(kept);
  EXPECT_NEAR(*kept, 3.0, 0.01);
  finish(*preview, "Trim · song.wav");
}

// The save hands the job to the pool and the window closes; the job cannot
// read the vanished source, says so in its notice and writes nothing.
TEST_F(TrimWindow, ASourceDeletedBeforeTheSaveLeavesNothingBesideIt) {
  const std::filesystem::path clip =
      make("gone.mp4", "-f lavfi -i testsrc2=s=320x180:r=30:d=6 -f lavfi -i sine=d=6 "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
  auto preview = open(clip, true);
  const auto window = preview->wait_for_window("Trim · gone.mp4", kWindow);
  ASSERT_TRUE(window) << window.error();
  wait_for_strip();
  preview->focus(*window);
  choose_two_to_five(*preview, *window, kVideo);
  shoot(*preview, *window, "trim-video-before-gone", true);
  std::filesystem::remove(clip);
  preview->click(*window, kVideo.save_x, kVideo.save_y);
  // The failure shows in the job's notice.
  const auto notice = preview->wait_for_window("Quorvanta");
  ASSERT_TRUE(notice) << notice.error();
  shoot(*preview, *notice, "trim-video-source-gone", true);
  const auto status = preview->stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << preview->log();
  EXPECT_EQ(files_in(files_.path()), 0u) << "nothing beside the deleted source";
}

TEST_F(TrimWindow, ADamagedMp4ShowsWhyAndWritesNothing) {
  const std::filesystem::path good =
      make("good.mp4", "-f lavfi -i testsrc2=s=320x180:r=30:d=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  // The header survives, the rest is cut away.
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  std::filesystem::remove(good);
  const std::filesystem::path damaged = files_.write("damaged.mp4", bytes.substr(0, 600));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto preview = open(damaged, dark);
    const auto window = preview->wait_for_window("Trim · damaged.mp4", kWindow);
    ASSERT_TRUE(window) << window.error();
    pause(3000);
    preview->focus(*window);
    // Neither the keys nor Save do anything.
    choose_two_to_five(*preview, *window, kVideo);
    preview->click(*window, kVideo.save_x, kVideo.save_y);
    pause(1500);
    shoot(*preview, *window, "trim-video-damaged", dark);
    EXPECT_EQ(files_in(files_.path()), 1u) << "only the damaged file";
    const auto status = preview->stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview->log();
  }
}

}  // namespace
}  // namespace quorvanta::testing
