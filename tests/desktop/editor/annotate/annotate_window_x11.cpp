// The annotation editor in the real quorvanta-desktop on its own Xvfb,
// opened by a wheel drop with the real engines and pool, worked with XTEST
// keys and clicks: an arrow and a typed text saved as "photo annotated.png"
// beside the photo, a new text cancelled with Escape, and a save refused
// because the photo changed on disk, which the editor shows. Screenshots in
// both appearances.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <iterator>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kEscape = 0xff1b;
const WindowSize kEditorSize{1040, 680};

// An 800 × 600 picture with no blue at all, so it is easy to find on screen.
QImage photo_picture(int shade = 0) {
  QImage picture(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(60 + x / 5 + shade, 60 + y / 5, 0));
  }
  return picture;
}

std::filesystem::path write_photo(const TempDir& dir) {
  const std::filesystem::path path = dir / "photo.png";
  EXPECT_TRUE(photo_picture().save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

std::size_t files_in(const TempDir& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}

// Where the picture is drawn in the window: its left, top and scale.
struct Placement {
  double x = 0, y = 0, scale = 1;
  int screen_x(double image_x) const { return static_cast<int>(std::lround(x + image_x * scale)); }
  int screen_y(double image_y) const { return static_cast<int>(std::lround(y + image_y * scale)); }
};

std::optional<Placement> find_picture(const QImage& shot) {
  int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < 740 && x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.blue() < 8 && c.red() > 50 && c.green() > 50) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return std::nullopt;
  return Placement{static_cast<double>(left), static_cast<double>(top), (right - left + 1) / 800.0};
}

class AnnotateWindow : public ::testing::Test {
 protected:
  void open(bool dark = false) {
    desktop_ = std::make_unique<DesktopDriver>(
        DesktopLaunch{.program = QV_DESKTOP_BINARY,
                      .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    ASSERT_TRUE(desktop_->wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
    ASSERT_TRUE(desktop_->drag_to_operation({photo_}, Modifier::Ctrl, "tool.image.annotate"));
    auto editor = desktop_->wait_for_window("Annotate · " + photo_.filename().string(), kEditorSize);
    ASSERT_TRUE(editor) << editor.error();
    editor_ = *editor;
    // The picture loads in the background; wait until it is on screen.
    for (int i = 0; i < 60 && !placement_; ++i) {
      std::this_thread::sleep_for(250ms);
      placement_ = find_picture(shot("opening"));
    }
    ASSERT_TRUE(placement_) << "the picture never showed";
    desktop_->focus(editor_);
  }

  QImage shot(const std::string& name) {
    desktop_->settle(editor_);
    const std::filesystem::path png = std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("annotate-" + name + ".png");
    const auto saved = desktop_->screenshot(editor_, png);
    EXPECT_TRUE(saved) << saved.error();
    return QImage(QString::fromStdString(png.string()));
  }

  void key(std::uint32_t keysym, const std::vector<Modifier>& held = {}) {
    desktop_->press_key(keysym, held);
    // A key reaches the editor after the window has asked which field has
    // the keyboard: give the answer time to arrive before the next input.
    std::this_thread::sleep_for(400ms);
  }

  // From the canvas: Shift+Tab wraps to Close, the next one reaches Save.
  void save_by_keyboard() {
    key(kTab, {Modifier::Shift});
    key(kTab, {Modifier::Shift});
    key(kReturn);
  }

  // Presses a tool's key and waits until its button shows it chosen.
  // A key pressed while a just-opened window is still taking the keyboard
  // can go astray on a loaded machine, as it can under a hand: the key is
  // pressed again, with the window focused, until the tool shows chosen.
  void choose_tool(char letter, int index, bool dark = false) {
    const QColor selected = dark ? QColor(0x2A, 0x3A, 0x5C) : QColor(0xE8, 0xEE, 0xF9);
    bool chosen = false;
    for (int attempt = 0; attempt < 4 && !chosen; ++attempt) {
      desktop_->focus(editor_);
      key(static_cast<std::uint32_t>(letter));
      for (int i = 0; i < 8 && !chosen; ++i) {
        chosen = shot("tool").pixelColor(29 + 34 * index, 78) == selected;
        if (!chosen) std::this_thread::sleep_for(250ms);
      }
    }
    ASSERT_TRUE(chosen) << "the tool of '" << letter << "' was not chosen";
  }

  void draw_arrow(bool dark = false) {
    const Placement& p = *placement_;
    ASSERT_NO_FATAL_FAILURE(choose_tool('a', 1, dark));
    desktop_->drag(editor_, p.screen_x(100), p.screen_y(100), p.screen_x(400), p.screen_y(300));
    std::this_thread::sleep_for(200ms);
  }

  void stop() {
    const auto status = desktop_->stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop_->log();
  }

  TempDir files_;
  std::filesystem::path photo_ = write_photo(files_);
  std::unique_ptr<DesktopDriver> desktop_;
  DesktopWindow editor_;
  std::optional<Placement> placement_;
};

TEST_F(AnnotateWindow, ArrowAndTextAreSavedBesideThePhoto) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir folder;
    photo_ = write_photo(folder);
    ASSERT_NO_FATAL_FAILURE(open(dark));
    const Placement p = *placement_;
    ASSERT_NO_FATAL_FAILURE(draw_arrow(dark));
    ASSERT_NO_FATAL_FAILURE(choose_tool('t', 6, dark));
    desktop_->double_click(editor_, p.screen_x(150), p.screen_y(450));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(desktop_->type("Hi"));
    const QImage typing = shot(std::string("typing-") + (dark ? "dark" : "light"));
    EXPECT_EQ(shot_appearance_problem(std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" /
                                          (std::string("annotate-typing-") + (dark ? "dark" : "light") + ".png"),
                                      dark),
              std::nullopt);
    key(kReturn, {Modifier::Ctrl});
    shot(std::string("drawn-") + (dark ? "dark" : "light"));
    save_by_keyboard();

    const std::filesystem::path output = folder / "photo annotated.png";
    desktop_->wait_until([&] { return std::filesystem::exists(output); });
    ASSERT_TRUE(std::filesystem::exists(output)) << desktop_->log();
    std::this_thread::sleep_for(500ms);
    const QImage saved = QImage(QString::fromStdString(output.string())).convertToFormat(QImage::Format_RGB32);
    const QImage source = photo_picture();
    ASSERT_EQ(saved.size(), source.size());
    // Every changed pixel lies near the arrow or the text, and both changed.
    const QRect arrow(100 - 40, 100 - 40, 300 + 80, 200 + 80);
    const QRect text(150 - 30, 450 - 30, 120, 100);
    int near_arrow = 0, near_text = 0, elsewhere = 0;
    for (int y = 0; y < saved.height(); ++y) {
      for (int x = 0; x < saved.width(); ++x) {
        if (saved.pixel(x, y) == source.pixel(x, y)) continue;
        if (arrow.contains(x, y)) ++near_arrow;
        else if (text.contains(x, y)) ++near_text;
        else ++elsewhere;
      }
    }
    EXPECT_GT(near_arrow, 500);
    EXPECT_GT(near_text, 100) << desktop_->log();
    EXPECT_EQ(elsewhere, 0);
    ASSERT_NO_FATAL_FAILURE(stop());
  }
}

TEST_F(AnnotateWindow, EscapeDropsANewEmptyText) {
  ASSERT_NO_FATAL_FAILURE(open());
  const Placement p = *placement_;
  const QImage before = shot("escape-before");
  ASSERT_NO_FATAL_FAILURE(choose_tool('t', 6));
  desktop_->click(editor_, p.screen_x(300), p.screen_y(300));
  std::this_thread::sleep_for(300ms);
  key(kEscape);
  const QImage after = shot("escape-after");
  const QRect picture(p.screen_x(0), p.screen_y(0), static_cast<int>(800 * p.scale), static_cast<int>(600 * p.scale));
  EXPECT_EQ(before.copy(picture), after.copy(picture)) << "no item is left on the picture";
  // Nothing to save: the keys that would reach Save land on Reset instead.
  save_by_keyboard();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(files_in(files_), 1u);
  ASSERT_NO_FATAL_FAILURE(stop());
}

TEST_F(AnnotateWindow, ASourceReplacedBeforeSaveFailsInTheEditorAndLeavesNothingBesideIt) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(draw_arrow());
  const QImage before = shot("replaced-before");
  // Another picture takes the photo's name.
  const std::filesystem::path other = files_.path() / ".other.png";
  ASSERT_TRUE(photo_picture(20).save(QString::fromStdString(other.string()), "PNG"));
  std::filesystem::rename(other, photo_);
  save_by_keyboard();
  // The save is handed to the job runtime, whose check of the source
  // refuses it; give it the time a save takes.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(250ms);
    ASSERT_FALSE(std::filesystem::exists(files_.path() / "photo annotated.png"));
  }
  EXPECT_EQ(files_in(files_), 1u) << "nothing is left beside the photo";
  EXPECT_EQ(QImage(QString::fromStdString(photo_.string())).pixel(0, 0), photo_picture(20).pixel(0, 0));
  // The editor stays on the photo and says why under the items: new text in
  // the inspector between the items row and SAVES AS.
  bool open = false;
  for (const DesktopWindow& w : desktop_->windows()) open = open || (w.width == kEditorSize.width && w.height == kEditorSize.height);
  EXPECT_TRUE(open) << "the editor closed on a refused save";
  const QImage failed = shot("replaced-failed");
  std::size_t changed = 0;
  for (int y = 280; y < 540; ++y) {
    for (int x = 760; x < 1030; ++x) changed += before.pixel(x, y) != failed.pixel(x, y) ? 1 : 0;
  }
  EXPECT_GT(changed, 50u) << "no failure text in the editor's inspector";
  ASSERT_NO_FATAL_FAILURE(stop());
}

}  // namespace
}  // namespace quorvanta::testing
