// editor-preview's ways out, run many times on one display: a drop that
// opens no editor (300 random bytes named .jpg for the metadata editor)
// ends with its message and status 1, never an abort; each editor opened on
// a damaged file shows its window and ends in order when its window is
// closed or the program is asked to quit; the failure pages of such a
// file, light and dark; and a crop window on three photos, saved one after
// the other (the program ends with the last) or closed after the first.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <random>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"
#include "tests/support/xvfb.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kReturn = 0xff0d;

std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

TEST(EditorPreviewRoads, ADropThatOpensNoEditorEndsWithoutAnAbortFiftyTimes) {
  Xvfb display;
  ASSERT_TRUE(display.ok()) << display.error();
  TempDir files;
  const std::filesystem::path broken = files.write("broken.jpg", random_bytes(300, 7));
  const std::string command = "DISPLAY=" + display.display() + " HOME=" + quoted(files.path()) +
                              " XDG_CONFIG_HOME=" + quoted(files / "config") + " timeout -s KILL 60 " +
                              quoted(QV_EDITOR_PREVIEW) + " tool.image.edit_metadata " + quoted(broken) + " 2>&1";
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const CommandRun ran = run_command(command);
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.output;
    ASSERT_EQ(WEXITSTATUS(ran.status), 1) << ran.output;
    ASSERT_NE(ran.output.find("opens no editor"), std::string::npos) << ran.output;
    ASSERT_EQ(ran.output.find("terminate called"), std::string::npos) << ran.output;
  }
}

struct EditorCase {
  std::string operation;
  std::string file;
  std::string title;
  bool refused = false;  // the editor checks its inputs first and opens nothing
};

TEST(EditorPreviewRoads, EveryEditorOnADamagedFileQuitsInOrder) {
  TempDir files;
  const std::string noise = random_bytes(300, 11);
  // The window's title as the desktop shows it: each editor names its
  // operation and its file.
  const EditorCase cases[] = {
      {"tool.image.crop", "a.png", "Crop \u00b7 a.png"},
      {"tool.image.redact", "b.png", "Redact \u00b7 b.png"},
      {"tool.image.annotate", "c.png", "Annotate \u00b7 c.png"},
      {"tool.image.add_background", "d.png", "Backdrop \u00b7 d.png"},
      {"tool.image.palette", "e.png", "Colors \u00b7 e.png"},
      {"tool.image.vectorize", "f.png", "Vectorize \u00b7 f.png", true},
      {"tool.video.trim", "g.mp4", "Trim \u00b7 g.mp4"},
      {"tool.audio.bleep", "h.mp3", "Bleep \u00b7 h.mp3"},
      {"tool.video.redact", "i.mp4", "Redact \u00b7 i.mp4"},
      {"tool.video.crop", "j.mp4", "Crop \u00b7 j.mp4"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::filesystem::path file = files.write(c.file, noise);
    for (int run = 0; run < 3; ++run) {
      DesktopDriver preview(DesktopLaunch{.program = QV_EDITOR_PREVIEW, .arguments = {c.operation, file.string()}});
      if (c.refused) {
        EXPECT_FALSE(preview.ok());
        EXPECT_NE(preview.error().find("opens no editor"), std::string::npos) << preview.error();
        EXPECT_EQ(preview.error().find("terminate called"), std::string::npos) << preview.error();
        continue;
      }
      ASSERT_TRUE(preview.ok()) << preview.error();
      bool shown = false;
      for (int i = 0; i < 200 && !shown; ++i) {
        for (const DesktopWindow& w : preview.windows()) {
          if (w.title == c.title) shown = true;
        }
        if (!shown) ::usleep(50'000);
      }
      EXPECT_TRUE(shown) << preview.log();
      // The window manager's close, or a termination signal as at logout.
      std::expected<int, std::string> status = std::unexpected(std::string("not run"));
      if (run < 2) {
        for (const DesktopWindow& w : preview.windows()) {
          if (w.title == c.title) preview.close(w);
        }
        status = preview.wait_for_exit();
      } else {
        status = preview.stop();
      }
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(*status, 0) << preview.log();
      EXPECT_EQ(preview.log().find("terminate called"), std::string::npos) << preview.log();
    }
  }
}

// A crop window on three photos of different sizes: each is cut to 1:1 and
// saved, and the save moves the window to the next photo, whose preview and
// save work replace the first's; after the third the window closes and the
// program ends with status 0. Every copy lies beside its photo, the centre
// square of its own photo. Run many times: the move to the next photo must never
// leave a worker behind.
TEST(EditorPreviewRoads, ACropWindowOnThreePhotosSavesEachAndEndsInOrder) {
  TempDir files;
  const std::string names[] = {"one", "two", "three"};
  const std::string sizes[] = {"640x480", "300x420", "500x360"}, squares[] = {"480x480", "300x300", "360x360"};
  for (int i = 0; i < 3; ++i) {
    const CommandRun made = run_command("convert -size " + sizes[i] + " plasma:fractal -seed " + std::to_string(i + 1) +
                                        " -quality 90 " + quoted(files / (names[i] + ".jpg")) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    for (const std::string& name : names) std::filesystem::remove(files / (name + " cropped.jpg"));
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.crop", (files / "one.jpg").string(), (files / "two.jpg").string(),
                                         (files / "three.jpg").string()}});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Crop · one.jpg", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::filesystem::path copy = files / (name + " cropped.jpg");
      // "1:1", then the keyboard on the canvas and Enter saves; a photo
      // whose preview is not ready yet takes neither, so they are given
      // again until the copy lands.
      bool saved = false;
      for (int attempt = 0; attempt < 6 && !saved; ++attempt) {
        preview.click(*editor, 927, 59);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        preview.click(*editor, 370, 340);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        preview.press_key(kReturn);
        saved = wait_for_file(copy, 10);
      }
      ASSERT_TRUE(saved) << preview.log();
    }
    const auto status = preview.wait_for_exit();
    ASSERT_TRUE(status) << status.error() << "\n" << preview.log();
    EXPECT_EQ(*status, 0) << preview.log();
    EXPECT_EQ(preview.log().find("terminate called"), std::string::npos) << preview.log();
    for (int i = 0; i < 3; ++i) {
      const auto size = shell("identify -format '%wx%h' " + quoted(files / (names[i] + " cropped.jpg")));
      ASSERT_TRUE(size) << names[i];
      EXPECT_EQ(*size, squares[i]) << names[i];
    }
  }
}

// A crop window on three photos closed after the first is saved, while the
// second loads or once its load has failed: the window ends with its work
// and the program with status 0, the first copy written and nothing else.
TEST(EditorPreviewRoads, ACropWindowClosedAfterItsFirstSaveEndsInOrder) {
  TempDir files;
  const std::filesystem::path first = files / "first.jpg", last = files / "last.jpg";
  for (const std::filesystem::path& photo : {first, last}) {
    const CommandRun made = run_command("convert -size 400x300 plasma:fractal " + quoted(photo) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  // A large grey JPEG, whose reduced copy takes a while, and a damaged one.
  const CommandRun large = run_command("{ printf 'P5 12000 9000 255\\n'; head -c 108000000 /dev/zero | tr '\\0' '\\200'; } | cjpeg > " +
                                       quoted(files / "large.jpg") + " 2>&1");
  ASSERT_EQ(large.status, 0) << large.output;
  const std::filesystem::path damaged = files.write("damaged.jpg", random_bytes(300, 17));
  for (const std::filesystem::path& second : {files / "large.jpg", damaged}) {
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE(second.filename().string() + " run " + std::to_string(run));
      std::filesystem::remove(files / "first cropped.jpg");
      DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                             .arguments = {"tool.image.crop", first.string(), second.string(), last.string()}});
      ASSERT_TRUE(preview.ok()) << preview.error();
      const auto editor = preview.wait_for_window("Crop · first.jpg", WindowSize{1040, 680});
      ASSERT_TRUE(editor) << editor.error();
      bool saved = false;
      for (int attempt = 0; attempt < 6 && !saved; ++attempt) {
        preview.click(*editor, 927, 59);  // "1:1"
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        preview.click(*editor, 370, 340);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        preview.press_key(kReturn);
        saved = wait_for_file(files / "first cropped.jpg", 10);
      }
      ASSERT_TRUE(saved) << preview.log();
      // Early runs close at once, while the second loads; later ones once
      // its load has answered.
      std::this_thread::sleep_for(std::chrono::milliseconds(run * 600));
      preview.close(*editor);
      const auto status = preview.wait_for_exit();
      ASSERT_TRUE(status) << status.error() << "\n" << preview.log();
      EXPECT_EQ(*status, 0) << preview.log();
      EXPECT_EQ(preview.log().find("terminate called"), std::string::npos) << preview.log();
    }
  }
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
    if (entry.path().filename().string().find("cropped") != std::string::npos) copies.push_back(entry.path().filename());
  }
  EXPECT_EQ(copies, std::vector<std::string>{"first cropped.jpg"});
}

// The failure page of a damaged file in the colours and both redaction
// editors, light and dark, kept for a look: no colour search is promised and
// no Save looks as if it would act.
TEST(EditorPreviewRoads, TheFailurePagesOfADamagedFileLightAndDark) {
  TempDir files;
  const std::string noise = random_bytes(300, 13);
  const std::tuple<std::string, std::string, std::string> cases[] = {{"tool.image.palette", "colors.png", "Colors"},
                                                                     {"tool.image.redact", "redact.png", "Redact"},
                                                                     {"tool.video.redact", "redact.mp4", "Redact"}};
  for (const bool dark : {false, true}) {
    for (const auto& [operation, name, heading] : cases) {
      SCOPED_TRACE(operation + (dark ? " dark" : " light"));
      const std::filesystem::path file = files.write(name, noise);
      DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                             .arguments = {operation, file.string()},
                             .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
      ASSERT_TRUE(preview.ok()) << preview.error();
      const auto editor = preview.wait_for_window(heading + " · " + name);
      ASSERT_TRUE(editor) << editor.error();
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      preview.settle(*editor);
      const std::filesystem::path shot = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
                                         ("damaged-" + file.stem().string() + "-" + file.extension().string().substr(1) +
                                          (dark ? "-dark.png" : "-light.png"));
      ASSERT_TRUE(preview.screenshot(*editor, shot));
      EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt) << shot;
      const auto status = preview.stop();
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(*status, 0) << preview.log();
    }
  }
}

}  // namespace
}  // namespace quorvanta::testing
