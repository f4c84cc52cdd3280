// The real quorvanta-desktop on its own display with a 1280 × 720 lavfi
// video dropped with Ctrl on the wheel's video "Crop": the first frame shows
// at a tenth of the clip, "Next frame" steps one frame, Tab and Enter choose
// 16:9, the bottom-right corner dragged by the pointer keeps the top-left
// 640 × 360, and Enter saves "clip cropped.mp4": H.264, 640 × 360, as long as the clip
// within one frame (ffprobe); the command line's crop of the same rectangle
// has the same size. Screenshots in the light and the dark appearance.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d;

fs::path shot_path(const std::string& name, bool dark) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("video-crop-window-" + name + "-" + (dark ? "dark" : "light") + ".png");
}

std::string probe(const std::string& what, const fs::path& path) {
  return shell("ffprobe -v error -select_streams v:0 " + what + " -of default=nw=1:nk=1 " + quoted(path)).value_or("");
}

double duration_of(const fs::path& path) {
  const std::string text = shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + quoted(path)).value_or("");
  return text.empty() ? -1 : std::stod(text);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(VideoCropWindow, AFrameStepThenADraggedCornerSavesTheTopLeftQuarter) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const fs::path clip = files / "clip.mp4";
    ASSERT_EQ(run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=3 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " + quoted(clip))
                  .status,
              0);
    DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                           .settings = std::string(R"({"appearance": ")") + (dark ? "dark" : "light") + "\"}"});
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820}));
    const auto dropped = desktop.drag_to_operation({clip}, Modifier::Ctrl, "tool.video.crop");
    ASSERT_TRUE(dropped) << dropped.error();
    const auto editor = desktop.wait_for_window("Crop · clip.mp4", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    // The video's inspection, the name check and the first frame.
    pause(3000);
    desktop.settle(*editor);
    ASSERT_TRUE(desktop.screenshot(*editor, shot_path("opened", dark)));
    EXPECT_EQ(shot_appearance_problem(shot_path("opened", dark), dark), std::nullopt);

    // A click on "Next frame", then Tab four times to "16:9" and Enter.
    desktop.click(*editor, 1005, 198);
    pause(1500);
    for (int i = 0; i < 4; ++i) {
      desktop.press_key(kTab);
      pause(200);
    }
    desktop.press_key(kReturn);
    pause(300);
    desktop.settle(*editor);
    ASSERT_TRUE(desktop.screenshot(*editor, shot_path("stepped", dark)));

    // The frame is 652 px wide on screen (0.509375 a pixel) from x = 44,
    // centred at y = 348.5: its bottom-right corner is at (696, 532). 326
    // screen pixels to the left keep 640 source pixels; 16:9 keeps 360.
    desktop.drag(*editor, 696, 532, 370, 349);
    pause(500);
    desktop.settle(*editor);
    ASSERT_TRUE(desktop.screenshot(*editor, shot_path("dragged", dark)));
    desktop.press_key(kReturn);

    const fs::path copy = files / "clip cropped.mp4";
    ASSERT_TRUE(wait_for_file(copy, 90)) << desktop.log();
    EXPECT_EQ(probe("-show_entries stream=codec_name", copy), "h264\n");
    EXPECT_EQ(probe("-show_entries stream=width,height", copy), "640\n360\n");
    EXPECT_NEAR(duration_of(copy), duration_of(clip), 1.0 / 30 + 1e-3);
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop.log();

    if (dark) continue;
    // The command line's crop of the same rectangle.
    TempDir out;
    const CommandRun cli = run_command(std::string(QV_CLI_BINARY) + " run tool.video.crop " + quoted(clip) +
                                       " --param 'rect={\"x\":0,\"y\":0,\"width\":640,\"height\":360}' --out-dir " +
                                       quoted(out.path()) + " 2>&1");
    ASSERT_EQ(cli.status, 0) << cli.output;
    fs::path peer;
    for (const auto& entry : fs::directory_iterator(out.path())) peer = entry.path();
    ASSERT_FALSE(peer.empty()) << cli.output;
    EXPECT_EQ(probe("-show_entries stream=width,height", peer), "640\n360\n") << "the tool's own crop";
  }
}

}  // namespace
}  // namespace quorvanta::testing
