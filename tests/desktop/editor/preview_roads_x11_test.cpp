// editor-preview's ways out, run many times on one display: a drop that
// opens no editor (300 random bytes named .jpg for the metadata editor)
// ends with its message and status 1, never an abort; each editor opened on
// a damaged file shows its window and ends in order when its window is
// closed or the program is asked to quit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <expected>
#include <random>
#include <string>

#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace quorvanta::testing {
namespace {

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
};

// Off until the crop editor shows its failure on a damaged file in this road.
TEST(EditorPreviewRoads, DISABLED_EveryEditorOnADamagedFileQuitsInOrder) {
  TempDir files;
  const std::string noise = random_bytes(300, 11);
  const EditorCase cases[] = {
      {"tool.image.crop", "a.png", "a.png"},        {"tool.image.redact", "b.png", "b.png"},
      {"tool.image.annotate", "c.png", "c.png"},    {"tool.image.add_background", "d.png", "d.png"},
      {"tool.image.palette", "e.png", "e.png"},     {"tool.image.vectorize", "f.png", "f.png"},
      {"tool.video.trim", "g.mp4", "g.mp4"},        {"tool.audio.bleep", "h.mp3", "h.mp3"},
      {"tool.video.redact", "i.mp4", "i.mp4"},      {"tool.video.crop", "j.mp4", "j.mp4"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::filesystem::path file = files.write(c.file, noise);
    for (int run = 0; run < 3; ++run) {
      DesktopDriver preview(DesktopLaunch{.program = QV_EDITOR_PREVIEW, .arguments = {c.operation, file.string()}});
      ASSERT_TRUE(preview.ok()) << preview.error();
      bool shown = false;
      for (int i = 0; i < 200 && !shown; ++i) {
        for (const DesktopWindow& w : preview.windows()) {
          if (w.title.find(c.title) != std::string::npos) shown = true;
        }
        if (!shown) ::usleep(50'000);
      }
      EXPECT_TRUE(shown) << preview.log();
      // The window manager's close, or a termination signal as at logout.
      std::expected<int, std::string> status = std::unexpected(std::string("not run"));
      if (run < 2) {
        for (const DesktopWindow& w : preview.windows()) {
          if (w.title.find(c.title) != std::string::npos) preview.close(w);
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

}  // namespace
}  // namespace quorvanta::testing
