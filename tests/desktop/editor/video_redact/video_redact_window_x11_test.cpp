// The video redaction window as a person meets it: editor-preview opens it
// on a 2 s clip made with ffmpeg, as a wheel drop does. A box is drawn over
// the frame with the pointer, "Whole video" is unchecked from the keyboard,
// Start 0.5 and End 1.5 are typed, and the save writes "clip redacted.mp4":
// the box's area is black at 1.0 s and as the source at 1.8 s, the rest of
// each frame within encoder tolerance (frames read back with ffmpeg). The
// command-line tool with the same box and range agrees, a Blur box changes
// its area only, a save cancelled in the progress window leaves nothing
// beside its clip, and a damaged MP4 shows the failure panel and writes
// nothing. Screenshots in the light and dark appearance.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d, kA = 0x61;
constexpr int kClipWidth = 320, kClipHeight = 180;
const WindowSize kEditorSize{1040, 680};

struct Box {
  int x, y, width, height;
};
constexpr Box kBox{40, 40, 80, 60};

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / name;
}

std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

std::filesystem::path make_clip(const std::filesystem::path& folder, int seconds = 2) {
  const std::filesystem::path clip = folder / "clip.mp4";
  const CommandRun made = run_command("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=" +
                                      std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                                      quoted(clip));
  EXPECT_EQ(made.status, 0) << made.output;
  return clip;
}

// The frame of a video at a time, through ffmpeg.
QImage frame_at(const std::filesystem::path& video, double seconds, const std::filesystem::path& folder) {
  const std::filesystem::path png = folder / ("frame-" + std::to_string(static_cast<int>(seconds * 1000)) + "-" +
                                              video.stem().string() + ".png");
  const CommandRun run = run_command("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " + quoted(video) +
                                     " -frames:v 1 " + quoted(png));
  EXPECT_EQ(run.status, 0) << run.output;
  return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

bool inside(const Box& b, int x, int y, int margin) {
  return x >= b.x - margin && x < b.x + b.width + margin && y >= b.y - margin && y < b.y + b.height + margin;
}

// The PSNR of two frames over the pixels `use` keeps.
template <class Use>
double psnr(const QImage& a, const QImage& b, Use use) {
  double sum = 0;
  std::size_t n = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      if (!use(x, y)) continue;
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      for (const int d : {p.red() - q.red(), p.green() - q.green(), p.blue() - q.blue()}) sum += d * d;
      n += 3;
    }
  }
  if (n == 0) return 0;
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The mean of the brightest channel over the inner part of a box.
double inner_brightness(const QImage& image, const Box& b) {
  double sum = 0;
  int n = 0;
  for (int y = b.y + 4; y < b.y + b.height - 4; ++y) {
    for (int x = b.x + 4; x < b.x + b.width - 4; ++x) {
      const QColor c = image.pixelColor(x, y);
      sum += std::max({c.red(), c.green(), c.blue()});
      ++n;
    }
  }
  return sum / n;
}

// Where the frame lies in a screenshot: the bounding box of the clip's
// colourful pixels on the stage.
std::optional<std::pair<QPointF, double>> frame_on_screen(const QImage& shot) {
  int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
  for (int y = 60; y < 640; ++y) {
    for (int x = 20; x < 720; ++x) {
      const QColor c = shot.pixelColor(x, y);
      const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      if (spread < 60) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  const double scale = static_cast<double>(right - left + 1) / kClipWidth;
  if (std::abs((bottom - top + 1) / scale - kClipHeight) > 6) return std::nullopt;
  return std::pair{QPointF(left, top), scale};
}

CliRun redact_with_cli(const std::filesystem::path& clip, const std::filesystem::path& folder,
                       const std::vector<std::string>& params) {
  std::filesystem::copy_file(clip, folder / "clip.mp4");
  std::vector<std::string> args{"run", "tool.video.redact", "clip.mp4"};
  for (const std::string& p : params) {
    args.push_back("--param");
    args.push_back(p);
  }
  return run_cli(args, folder);
}

TEST(VideoRedactWindow, ABoxForATimeRangeIsSavedAndTheCommandLineAgrees) {
  TempDir files;
  const std::filesystem::path clip = make_clip(files.path());
  // The real program, so the save runs on its worker pool: the clip dropped
  // with Ctrl on the Tools wheel's video redaction.
  DesktopDriver preview({.program = QV_DESKTOP_BINARY, .settings = R"({"appearance": "light"})"});
  ASSERT_TRUE(preview.ok()) << preview.error();
  ASSERT_TRUE(preview.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  const auto dropped = preview.drag_to_operation({clip}, Modifier::Ctrl, "tool.video.redact");
  ASSERT_TRUE(dropped) << dropped.error();
  const auto editor = preview.wait_for_window("Redact · clip.mp4", kEditorSize);
  ASSERT_TRUE(editor) << editor.error() << preview.log();

  // The first frame arrives after the video's information.
  const std::filesystem::path shot = shot_path("video-redact-light.png");
  std::optional<std::pair<QPointF, double>> frame;
  for (int i = 0; i < 60 && !frame; ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    frame = frame_on_screen(QImage(QString::fromStdString(shot.string())));
  }
  ASSERT_TRUE(frame) << "no frame on the stage of " << shot << "\n" << preview.log();
  const auto [origin, scale] = *frame;
  const auto at = [&](double x, double y) {
    return std::pair{static_cast<int>(std::lround(origin.x() + x * scale)),
                     static_cast<int>(std::lround(origin.y() + y * scale))};
  };
  // The box, from one corner to the other with the pointer.
  const auto [x0, y0] = at(kBox.x, kBox.y);
  const auto [x1, y1] = at(kBox.x + kBox.width, kBox.y + kBox.height);
  preview.drag(*editor, x0, y0, x1, y1);
  std::this_thread::sleep_for(400ms);

  // Tab from the canvas: frame slider, previous, next, "Whole video".
  preview.focus(*editor);
  for (int i = 0; i < 4; ++i) {
    preview.press_key(kTab);
    std::this_thread::sleep_for(150ms);
  }
  preview.press_key(kReturn);  // unchecked: the box shows from 0 to the end
  std::this_thread::sleep_for(300ms);
  const auto enter_time = [&](std::string_view text) {
    preview.press_key(kTab);
    std::this_thread::sleep_for(200ms);
    preview.press_key(kA, {Modifier::Ctrl});
    ASSERT_TRUE(preview.type(text));
    preview.press_key(kReturn);
    std::this_thread::sleep_for(300ms);
  };
  enter_time("0.5");  // Start
  preview.press_key(kTab);  // "Start here"
  std::this_thread::sleep_for(150ms);
  enter_time("1.5");  // End
  preview.settle(*editor);
  ASSERT_TRUE(preview.screenshot(*editor, shot));
  EXPECT_EQ(shot_appearance_problem(shot, false), std::nullopt);

  // End here, Solid, Blur, Black, White, Custom, Clear all, Reset, Save.
  for (int i = 0; i < 9; ++i) {
    preview.press_key(kTab);
    std::this_thread::sleep_for(120ms);
  }
  preview.press_key(kReturn);
  const std::filesystem::path saved = files / "clip redacted.mp4";
  bool closed = false;
  preview.wait_until([&] {
    closed = true;
    for (const DesktopWindow& w : preview.windows()) closed = closed && w.width != kEditorSize.width;
    return closed && std::filesystem::exists(saved);
  });
  std::this_thread::sleep_for(1s);  // the job's last writes
  if (!closed) (void)preview.screenshot(*editor, shot_path("video-redact-save-failed.png"));
  ASSERT_TRUE(std::filesystem::exists(saved)) << preview.log();
  EXPECT_TRUE(closed) << "the editor stays open after its save";
  const auto status = preview.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << preview.log();
  EXPECT_EQ(entries(files.path()), 2u);

  TempDir frames;
  const QImage source_in = frame_at(clip, 1.0, frames.path()), source_out = frame_at(clip, 1.8, frames.path());
  const QImage redacted_in = frame_at(saved, 1.0, frames.path()), redacted_out = frame_at(saved, 1.8, frames.path());
  ASSERT_EQ(redacted_in.size(), QSize(kClipWidth, kClipHeight));
  (void)redacted_in.save(QString::fromStdString(shot_path("video-redact-saved-1.0s.png").string()));
  (void)source_in.save(QString::fromStdString(shot_path("video-redact-source-1.0s.png").string()));
  EXPECT_LT(inner_brightness(redacted_in, kBox), 30) << "the box hides its area at 1.0 s";
  EXPECT_GT(inner_brightness(source_in, kBox), 60);
  // A solid box is grown by two chroma samples (4 px) on each side.
  const auto outside = [](int x, int y) { return !inside(kBox, x, y, 8); };
  EXPECT_GT(psnr(redacted_in, source_in, outside), 30) << "the rest of the frame stays";
  EXPECT_GT(psnr(redacted_out, source_out, [](int, int) { return true; }), 30) << "after the range nothing is hidden";

  // The command-line tool with the same box and range.
  TempDir cli;
  const CliRun run = redact_with_cli(
      clip, cli.path(),
      {R"(regions=[{"rect":{"x":40,"y":40,"width":80,"height":60},"time":{"start":0.5,"end":1.5}}])", "mode=solid"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const QImage cli_in = frame_at(cli / "clip redacted.mp4", 1.0, frames.path());
  EXPECT_LT(inner_brightness(cli_in, kBox), 30);
  (void)cli_in.save(QString::fromStdString(shot_path("video-redact-cli-1.0s.png").string()));
  // The drawn box may differ from the typed one by a pixel or two at its
  // edges, which the 4 px growth moves too.
  const auto off_edges = [](int x, int y) { return inside(kBox, x, y, -3) || !inside(kBox, x, y, 8); };
  EXPECT_GT(psnr(cli_in, redacted_in, off_edges), 35);
  const QImage cli_out = frame_at(cli / "clip redacted.mp4", 1.8, frames.path());
  EXPECT_GT(psnr(cli_out, redacted_out, [](int, int) { return true; }), 35);

  // A Blur box at strength 20 changes its area only.
  TempDir blur;
  const CliRun blurred = redact_with_cli(
      clip, blur.path(), {R"(regions=[{"rect":{"x":40,"y":40,"width":80,"height":60}}])", "mode=blur", "blur=20"});
  ASSERT_EQ(blurred.exit_code, 0) << blurred.err;
  const QImage blur_in = frame_at(blur / "clip redacted.mp4", 1.0, frames.path());
  EXPECT_LT(psnr(blur_in, source_in, [](int x, int y) { return inside(kBox, x, y, -4); }), 25) << "the area changes";
  EXPECT_GT(psnr(blur_in, source_in, outside), 30) << "the rest stays";
}

// A clip whose redaction takes several seconds (about ten on this
// machine), so its save still runs when Cancel is pressed.
constexpr int kLongClipSeconds = 90;

TEST(VideoRedactWindow, ACancelledSaveLeavesNothingBesideTheSource) {
  TempDir files;
  const std::filesystem::path clip = make_clip(files.path(), kLongClipSeconds);
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({clip}, Modifier::Ctrl, "tool.video.redact"));
  const auto editor = desktop.wait_for_window("Redact · clip.mp4", kEditorSize);
  ASSERT_TRUE(editor) << editor.error() << desktop.log();
  const std::filesystem::path shot = shot_path("video-redact-cancel-editor.png");
  std::optional<std::pair<QPointF, double>> frame;
  for (int i = 0; i < 60 && !frame; ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(desktop.screenshot(*editor, shot));
    frame = frame_on_screen(QImage(QString::fromStdString(shot.string())));
  }
  ASSERT_TRUE(frame) << "no frame on the stage of " << shot << "\n" << desktop.log();
  const auto [origin, scale] = *frame;
  desktop.drag(*editor, static_cast<int>(origin.x() + kBox.x * scale), static_cast<int>(origin.y() + kBox.y * scale),
               static_cast<int>(origin.x() + (kBox.x + kBox.width) * scale),
               static_cast<int>(origin.y() + (kBox.y + kBox.height) * scale));
  std::this_thread::sleep_for(400ms);
  // A box over the whole video; Tab from the canvas: frame slider, previous,
  // next, "Whole video", Solid, Blur, Black, White, Custom, Clear all, Reset,
  // Save.
  desktop.focus(*editor);
  for (int i = 0; i < 12; ++i) {
    desktop.press_key(kTab);
    std::this_thread::sleep_for(120ms);
  }
  desktop.press_key(kReturn);

  // The save runs as a job in the progress window; its row's Cancel stops it.
  const std::filesystem::path saved = files / "clip redacted.mp4";
  const auto progress = desktop.wait_for_window("Quorvanta", WindowSize{360, 148});
  ASSERT_TRUE(progress) << progress.error() << desktop.log();
  desktop.settle(*progress);
  ASSERT_TRUE(desktop.screenshot(*progress, shot_path("video-redact-cancel-running.png")));
  ASSERT_FALSE(std::filesystem::exists(saved)) << "the save ended before Cancel was pressed";
  desktop.click(*progress, 296, 50);
  // Longer than the whole save would have taken.
  for (int i = 0; i < 80; ++i) {
    std::this_thread::sleep_for(250ms);
    ASSERT_FALSE(std::filesystem::exists(saved)) << "the cancelled save wrote its copy";
  }
  desktop.settle(*progress);
  ASSERT_TRUE(desktop.screenshot(*progress, shot_path("video-redact-cancel-ended.png")));
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(entries(files.path()), 1u) << "nothing is left beside the source";
}

TEST(VideoRedactWindow, ADamagedVideoShowsTheFailureAndWritesNothing) {
  TempDir files;
  const std::filesystem::path damaged = files / "broken.mp4";
  {
    std::ofstream out(damaged, std::ios::binary);
    out << std::string("\0\0\0\x18" "ftypmp42", 12) << std::string(400, '\x17');
  }
  DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                         .arguments = {"tool.video.redact", damaged.string()},
                         .settings = R"({"appearance": "dark"})"});
  ASSERT_TRUE(preview.ok()) << preview.error();
  const auto editor = preview.wait_for_window("Redact · broken.mp4", kEditorSize);
  ASSERT_TRUE(editor) << editor.error();
  const std::filesystem::path shot = shot_path("video-redact-damaged-dark.png");
  bool danger = false;
  for (int i = 0; i < 40 && !danger; ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    const QImage image(QString::fromStdString(shot.string()));
    for (int y = 100; y < 600 && !danger; y += 2) {
      for (int x = 20; x < 720 && !danger; x += 2) {
        const QColor c = image.pixelColor(x, y);
        danger = c.red() > 200 && c.green() < 160 && c.blue() < 150 && c.red() - c.green() > 80;
      }
    }
  }
  EXPECT_TRUE(danger) << "no failure panel in " << shot;
  EXPECT_EQ(shot_appearance_problem(shot, true), std::nullopt);
  preview.focus(*editor);
  preview.press_key(kReturn);  // nothing to save
  std::this_thread::sleep_for(800ms);
  preview.close(*editor);
  const auto status = preview.wait_for_exit();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(entries(files.path()), 1u) << "nothing written beside the damaged file";
}

}  // namespace
}  // namespace quorvanta::testing
