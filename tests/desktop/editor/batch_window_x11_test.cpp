// Batch editor windows on their own Xvfb: two logos dropped on Vectorize
// open one window. The first is traced with a preset chosen from the
// keyboard and saved; the window then shows the second logo with nothing of
// the first and its settings fresh (Auto again), is saved and closes. Both
// SVGs lie beside their logos and nothing else is left; each equals what the
// command-line tool writes at the preset it was traced with. The same batch
// through editor-preview ends the program when its window closes.
// Screenshots in both appearances.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/job/cancel_flag.h"
#include "engines/vector/preview/vector_preview.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d;
const WindowSize kEditorSize{1040, 680};

// A flat logo: a red bar on the left and a disc on the right, blue in the
// first logo and green in the second.
QImage logo_picture(bool second) {
  QImage picture(200, 120, QImage::Format_RGB32);
  picture.fill(qRgb(255, 255, 255));
  const QRgb disc = second ? qRgb(30, 170, 60) : qRgb(30, 60, 220);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (x >= 16 && x < 84 && y >= 20 && y < 100) picture.setPixel(x, y, qRgb(220, 30, 30));
      const int dx = x - 150, dy = y - 60;
      if (dx * dx + dy * dy < 40 * 40) picture.setPixel(x, y, disc);
    }
  }
  return picture;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Disc pixels in the canvas's right half, where Split shows the trace.
std::size_t disc_in_trace_half(const QImage& shot, bool green) {
  std::size_t n = 0;
  for (int y = 150; y < 560; y += 3) {
    for (int x = 380; x < 690; x += 3) {
      const QColor c = shot.pixelColor(x, y);
      n += green ? (c.green() > 130 && c.red() < 90 && c.blue() < 110) : (c.blue() > 170 && c.red() < 90 && c.green() < 120);
    }
  }
  return n;
}

// The preset Auto stands for with a logo.
std::string suggested_preset(bool second) {
  QImage picture = logo_picture(second).convertToFormat(QImage::Format_RGBA8888);
  std::vector<std::uint8_t> rgba(picture.constBits(), picture.constBits() + picture.sizeInBytes());
  auto prepared = engines::vector::prepare_vector_preview_input(rgba, 200, 120, 200, 120, "logo.png",
                                                                core::new_cancel_flag());
  EXPECT_TRUE(prepared);
  return prepared ? prepared->auto_preset : std::string("photo");
}

// What the command-line tool writes for a logo at Auto's preset, in the
// Curves mode or the preset's own.
std::string cli_svg(bool second, bool curves) {
  TempDir cli;
  EXPECT_TRUE(logo_picture(second).save(QString::fromStdString((cli / "logo.png").string()), "PNG"));
  std::vector<std::string> arguments = {"run", "tool.image.vectorize", "logo.png", "--param",
                                        "preset=" + suggested_preset(second)};
  if (curves) arguments.insert(arguments.end(), {"--param", "mode=spline"});
  const CliRun run = run_cli(arguments, cli.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return read(cli / "logo vector.svg");
}

class BatchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logo_picture(false).save(QString::fromStdString(first.string()), "PNG"));
    ASSERT_TRUE(logo_picture(true).save(QString::fromStdString(second.string()), "PNG"));
  }

  std::filesystem::path shot_path(const std::string& name) {
    return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("batch-" + name + ".png");
  }
  QImage shot(const std::string& name) {
    desktop->settle(editor);
    const auto saved = desktop->screenshot(editor, shot_path(name));
    EXPECT_TRUE(saved) << saved.error();
    return QImage(QString::fromStdString(shot_path(name).string()));
  }
  // Waits until the trace of the blue or the green disc shows.
  QImage wait_for_trace(const std::string& name, bool green) {
    QImage image;
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(500ms);
      image = shot(name);
      if (disc_in_trace_half(image, green) >= 50) return image;
    }
    ADD_FAILURE() << "no trace of the " << (green ? "green" : "blue") << " disc in " << shot_path(name);
    return image;
  }
  void key(std::uint32_t keysym, const std::vector<Modifier>& held = {}) {
    desktop->press_key(keysym, held);
    std::this_thread::sleep_for(150ms);
  }
  bool editor_open() {
    for (const DesktopWindow& w : desktop->windows()) {
      if (w.width == kEditorSize.width && w.height == kEditorSize.height) return true;
    }
    return false;
  }

  // The whole batch, from the open window to its closing.
  void work_the_batch(bool dark) {
    const std::string look = dark ? "dark" : "light";
    wait_for_trace("first-" + look, false);
    EXPECT_EQ(shot_appearance_problem(shot_path("first-" + look), dark), std::nullopt);
    // Backwards from the end: Save SVG, Reset, ADVANCED, Corner smoothness,
    // Pixels, Polygons, Curves; Enter chooses Curves.
    desktop->focus(editor);
    for (int i = 0; i < 7; ++i) key(kTab, {Modifier::Shift});
    key(kReturn);
    std::this_thread::sleep_for(2500ms);  // the new trace and its render
    shot("first-curves-" + look);
    desktop->click(editor, 960, 636);  // "Save SVG"
    ASSERT_TRUE(wait_for_file(folder / "one vector.svg")) << desktop->log();

    // The window moves on: the green logo, nothing of the blue one.
    const QImage next = wait_for_trace("second-" + look, true);
    EXPECT_EQ(disc_in_trace_half(next, false), 0u) << "the first logo's trace is still shown";
    EXPECT_EQ(shot_appearance_problem(shot_path("second-" + look), dark), std::nullopt);
    ASSERT_TRUE(editor_open());
    desktop->click(editor, 960, 636);
    ASSERT_TRUE(wait_for_file(folder / "two vector.svg")) << desktop->log();
    desktop->wait_until([&] { return !editor_open(); });
    EXPECT_FALSE(editor_open()) << "the window closes after its last logo";
  }

  void check_the_copies() {
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"one vector.svg", "one.png", "two vector.svg", "two.png"}));
    EXPECT_EQ(read(folder / "one vector.svg"), cli_svg(false, true)) << "the first was traced with Curves";
    const std::string fresh = cli_svg(true, false);
    ASSERT_NE(fresh, cli_svg(true, true)) << "Curves must change this logo's trace for the check below to mean anything";
    EXPECT_EQ(read(folder / "two vector.svg"), fresh) << "the second starts from Auto, not the first's Curves";
  }

  TempDir folder;
  std::filesystem::path first = folder / "one.png", second = folder / "two.png";
  std::unique_ptr<DesktopDriver> desktop;
  DesktopWindow editor;
};

TEST_F(BatchWindow, TwoLogosAreVectorizedOneAfterTheOther) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    std::filesystem::remove(folder / "one vector.svg");
    std::filesystem::remove(folder / "two vector.svg");
    desktop = std::make_unique<DesktopDriver>(DesktopLaunch{
        .program = QV_DESKTOP_BINARY, .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(desktop->ok()) << desktop->error();
    ASSERT_TRUE(desktop->wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
    const auto dropped = desktop->drag_to_operation({first, second}, Modifier::Ctrl, "tool.image.vectorize");
    ASSERT_TRUE(dropped) << dropped.error();
    auto opened = desktop->wait_for_window("Vectorize · one.png", kEditorSize);
    ASSERT_TRUE(opened) << opened.error();
    editor = *opened;
    ASSERT_NO_FATAL_FAILURE(work_the_batch(dark));
    const auto status = desktop->stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop->log();
    check_the_copies();
  }
}

TEST_F(BatchWindow, EditorPreviewEndsWithItsBatch) {
  desktop = std::make_unique<DesktopDriver>(DesktopLaunch{.program = QV_EDITOR_PREVIEW,
                                                          .arguments = {"tool.image.vectorize", first, second},
                                                          .settings = R"({"appearance": "light"})"});
  ASSERT_TRUE(desktop->ok()) << desktop->error();
  auto opened = desktop->wait_for_window("Vectorize · one.png", kEditorSize);
  ASSERT_TRUE(opened) << opened.error();
  editor = *opened;
  ASSERT_NO_FATAL_FAILURE(work_the_batch(false));
  const auto status = desktop->wait_for_exit();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop->log();
  check_the_copies();
}

}  // namespace
}  // namespace quorvanta::testing
