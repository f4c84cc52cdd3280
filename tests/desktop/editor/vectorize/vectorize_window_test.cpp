// The vectorize window as a person meets it: the real program opens it on a
// PNG logo dropped on the wheel. The trace shows in
// the After half, "Save SVG" writes "logo vector.svg", which xmllint accepts
// and rsvg-convert draws at the logo's size, and the command-line tool at
// the same preset writes the same SVG. A save cancelled in the progress
// window and a damaged PNG (editor-preview opens that one) write nothing.
// Screenshots in the light and dark appearance.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/job/cancel_flag.h"
#include "engines/vector/preview/vector_preview.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

// A flat two-colour logo: a red bar on the left, a blue disc on the right.
QImage logo_picture() {
  QImage picture(200, 120, QImage::Format_RGB32);
  picture.fill(qRgb(255, 255, 255));
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (x >= 16 && x < 84 && y >= 20 && y < 100) picture.setPixel(x, y, qRgb(220, 30, 30));
      const int dx = x - 150, dy = y - 60;
      if (dx * dx + dy * dy < 40 * 40) picture.setPixel(x, y, qRgb(30, 60, 220));
    }
  }
  return picture;
}

std::filesystem::path write_logo(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "logo.png";
  EXPECT_TRUE(logo_picture().save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / name;
}

// Blue pixels of the disc in the canvas's right half, where Split shows the
// trace (the left column of the window runs from 20 to 700 px).
std::size_t blue_in_trace_half(const QImage& shot) {
  std::size_t n = 0;
  for (int y = 150; y < 560; y += 3) {
    for (int x = 380; x < 690; x += 3) {
      const QColor c = shot.pixelColor(x, y);
      n += (c.blue() > 170 && c.red() < 90 && c.green() < 120) ? 1 : 0;
    }
  }
  return n;
}

// The preset the editor's Auto stands for with this picture.
std::string suggested_preset() {
  QImage picture = logo_picture().convertToFormat(QImage::Format_RGBA8888);
  std::vector<std::uint8_t> rgba(picture.constBits(), picture.constBits() + picture.sizeInBytes());
  auto prepared = engines::vector::prepare_vector_preview_input(rgba, 200, 120, 200, 120, "logo.png",
                                                                core::new_cancel_flag());
  EXPECT_TRUE(prepared);
  return prepared ? prepared->auto_preset : std::string("photo");
}

TEST(VectorizeWindow, TheTraceShowsAndSaveSvgWritesWhatTheCommandLineWrites) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir files;
    const std::filesystem::path logo = write_logo(files.path());
    // The real program, so the save runs on its worker pool: the logo
    // dropped with Ctrl on the Tools wheel's Vectorize.
    DesktopDriver preview({.program = QV_DESKTOP_BINARY,
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    ASSERT_TRUE(preview.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
    const auto dropped = preview.drag_to_operation({logo}, Modifier::Ctrl, "tool.image.vectorize");
    ASSERT_TRUE(dropped) << dropped.error();
    const auto editor = preview.wait_for_window("Vectorize · logo.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();

    // The trace arrives 250 ms after the source, then its render.
    const std::filesystem::path shot = shot_path(std::string("vectorize-logo-") + (dark ? "dark" : "light") + ".png");
    std::size_t blue = 0;
    for (int i = 0; i < 60 && blue < 50; ++i) {
      std::this_thread::sleep_for(500ms);
      ASSERT_TRUE(preview.screenshot(*editor, shot));
      blue = blue_in_trace_half(QImage(QString::fromStdString(shot.string())));
    }
    EXPECT_GE(blue, 50u) << "no trace in the After half of " << shot;
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);

    if (!dark) {
      // "Save SVG" at the foot of the inspector.
      preview.click(*editor, 960, 636);
    } else {
      // From the keyboard: Shift+Tab reaches the last control, "Save SVG".
      preview.focus(*editor);
      preview.press_key(0xff09, {Modifier::Shift});  // Tab
      std::this_thread::sleep_for(300ms);
      preview.press_key(0xff0d);  // Enter
    }
    const std::filesystem::path saved = files / "logo vector.svg";
    preview.wait_until([&] { return std::filesystem::exists(saved); });
    if (!std::filesystem::exists(saved)) (void)preview.screenshot(*editor, shot_path("vectorize-save-failed.png"));
    ASSERT_TRUE(std::filesystem::exists(saved)) << preview.log();
    // Its only input saved, the editor closes.
    bool closed = false;
    preview.wait_until([&] {
      closed = true;
      for (const DesktopWindow& w : preview.windows()) closed = closed && !(w.width == 1040 && w.height == 680);
      return closed;
    });
    EXPECT_TRUE(closed) << "the editor stays open after its save";
    const auto status = preview.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << preview.log();
    EXPECT_EQ(entries(files.path()), 2u);

    EXPECT_EQ(run_command("xmllint --noout " + quoted(saved)).status, 0);
    const std::filesystem::path drawn = files / "drawn.png";
    ASSERT_EQ(run_command("rsvg-convert -o " + quoted(drawn) + " " + quoted(saved)).status, 0);
    const QImage rendered(QString::fromStdString(drawn.string()));
    EXPECT_EQ(rendered.width(), 200);
    EXPECT_EQ(rendered.height(), 120);

    // The command-line tool at the preset Auto stood for writes the same SVG.
    TempDir cli;
    std::filesystem::copy_file(logo, cli / "logo.png");
    const CliRun run = run_cli({"run", "tool.image.vectorize", "logo.png", "--param", "preset=" + suggested_preset()},
                               cli.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read(cli / "logo vector.svg"), read(saved));
  }
}

TEST(VectorizeWindow, TheKeyboardWalksToAnOptionAndTheSaveTracesWithIt) {
  TempDir files;
  const std::filesystem::path logo = write_logo(files.path());
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({logo}, Modifier::Ctrl, "tool.image.vectorize"));
  const auto editor = desktop.wait_for_window("Vectorize · logo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  const std::filesystem::path shot = shot_path("vectorize-keyboard.png");
  std::size_t blue = 0;
  for (int i = 0; i < 60 && blue < 50; ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(desktop.screenshot(*editor, shot));
    blue = blue_in_trace_half(QImage(QString::fromStdString(shot.string())));
  }
  ASSERT_GE(blue, 50u) << "no trace in " << shot;

  // Backwards from the end: Save SVG, Reset, ADVANCED, Corner smoothness,
  // Pixels, Polygons, Curves; Enter chooses Curves.
  desktop.focus(*editor);
  for (int i = 0; i < 7; ++i) {
    desktop.press_key(0xff09, {Modifier::Shift});
    std::this_thread::sleep_for(100ms);
  }
  desktop.press_key(0xff0d);
  std::this_thread::sleep_for(2500ms);  // the new trace and its render
  desktop.settle(*editor);
  ASSERT_TRUE(desktop.screenshot(*editor, shot));

  desktop.click(*editor, 960, 636);
  const std::filesystem::path saved = files / "logo vector.svg";
  desktop.wait_until([&] { return std::filesystem::exists(saved); });
  ASSERT_TRUE(std::filesystem::exists(saved)) << desktop.log();
  std::this_thread::sleep_for(500ms);
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();

  TempDir cli;
  std::filesystem::copy_file(logo, cli / "logo.png");
  const CliRun run = run_cli(
      {"run", "tool.image.vectorize", "logo.png", "--param", "preset=" + suggested_preset(), "--param", "mode=spline"},
      cli.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read(cli / "logo vector.svg"), read(saved));
}

// A busy picture whose full trace takes long enough to cancel it.
std::filesystem::path write_busy_picture(const std::filesystem::path& folder) {
  QImage picture(3000, 2000, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xff, ((x ^ y) * 5) & 0xff, (x * y / 97) & 0xff));
    }
  }
  const std::filesystem::path path = folder / "busy.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

TEST(VectorizeWindow, ACancelledSaveLeavesNothingBesideTheSource) {
  TempDir files;
  const std::filesystem::path busy = write_busy_picture(files.path());
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ASSERT_TRUE(desktop.wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  ASSERT_TRUE(desktop.drag_to_operation({busy}, Modifier::Ctrl, "tool.image.vectorize"));
  const auto editor = desktop.wait_for_window("Vectorize · busy.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(3s);
  desktop.settle(*editor);
  desktop.click(*editor, 960, 636);  // Save SVG

  // The save runs as a job in the progress window; its row's Cancel stops it.
  const auto progress = desktop.wait_for_window("Quorvanta", WindowSize{360, 148});
  ASSERT_TRUE(progress) << progress.error();
  desktop.settle(*progress);
  ASSERT_TRUE(desktop.screenshot(*progress, shot_path("vectorize-cancel-running.png")));
  desktop.click(*progress, 296, 50);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(250ms);
    ASSERT_FALSE(std::filesystem::exists(files / "busy vector.svg")) << "the cancelled save wrote its copy";
  }
  desktop.settle(*progress);
  ASSERT_TRUE(desktop.screenshot(*progress, shot_path("vectorize-cancel-ended.png")));
  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
  EXPECT_EQ(entries(files.path()), 1u) << "nothing is left beside the source";
}

TEST(VectorizeWindow, ADamagedPngShowsTheFailurePanelAndWritesNothing) {
  TempDir files;
  const std::filesystem::path damaged = files / "broken.png";
  {
    std::ofstream out(damaged, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(200, '\x17');
  }
  DesktopDriver preview({.program = QV_EDITOR_PREVIEW, .arguments = {"tool.image.vectorize", damaged.string()}});
  ASSERT_TRUE(preview.ok()) << preview.error();
  const auto editor = preview.wait_for_window("Vectorize · broken.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(1500ms);
  preview.settle(*editor);
  const std::filesystem::path shot = shot_path("vectorize-damaged.png");
  ASSERT_TRUE(preview.screenshot(*editor, shot));
  // The alert mark of the failure panel is drawn in the danger colour.
  const QImage image(QString::fromStdString(shot.string()));
  bool danger = false;
  for (int y = 120; y < 560 && !danger; ++y) {
    for (int x = 20; x < 700 && !danger; ++x) {
      const QColor c = image.pixelColor(x, y);
      danger = c.red() > 150 && c.green() < 90 && c.blue() < 80;
    }
  }
  EXPECT_TRUE(danger) << "no failure panel in " << shot;
  preview.focus(*editor);
  preview.press_key(0xff0d);  // Enter: nothing to save
  std::this_thread::sleep_for(800ms);
  const auto status = preview.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(entries(files.path()), 1u) << "nothing written beside the damaged file";
}

}  // namespace
}  // namespace quorvanta::testing
