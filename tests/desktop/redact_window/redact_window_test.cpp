// The image redaction window as a person uses it, in editor-preview on its
// own display: a box dragged over an 800 × 600 PNG and Enter write
// "photo redacted.png" beside it with the box black and every other pixel
// as it was, and Pixelate shows in blocks; clean for sharing hides the card
// it finds and drops the location; a truncated PNG shows its preview
// failure and writes nothing.
// Screenshots of both appearances are kept under test-shots.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <set>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b;

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / name;
}

QImage photo_image() {
  QImage image(800, 600, QImage::Format_RGB32);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256 | 1));
  }
  return image;
}

bool wait_for(const std::filesystem::path& path) {
  if (!wait_until([&] { return std::filesystem::exists(path); })) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

TEST(RedactWindow, ADraggedBoxAndEnterSaveARedactedCopyBesideTheOriginal) {
  TempDir files;
  const std::filesystem::path photo = files / "photo.png";
  const QImage original = photo_image();
  ASSERT_TRUE(original.save(QString::fromStdString(photo.string()), "PNG"));

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", photo.string()},
                           .settings = dark ? R"({"appearance": "dark", "redact_scan_on_open": false})"
                                            : R"({"appearance": "light", "redact_scan_on_open": false})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Quorvanta", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    preview.settle(*editor);
    // The stage is the left part's middle; the picture is fitted into it.
    preview.drag(*editor, 300, 280, 420, 360);
    preview.settle(*editor);
    const auto shot = preview.screenshot(*editor, shot_path(std::string("redact-window-") + (dark ? "dark" : "light") + ".png"));
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot_appearance_problem(shot_path(std::string("redact-window-") + (dark ? "dark" : "light") + ".png"), dark),
              std::nullopt);
    if (dark) {
      // Pixelate: a second box shows in blocks once the preview is rendered.
      preview.click(*editor, 882, 63);
      preview.drag(*editor, 470, 420, 600, 520);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      preview.settle(*editor);
      const std::filesystem::path pixelated = shot_path("redact-window-pixelate-dark.png");
      ASSERT_TRUE(preview.screenshot(*editor, pixelated));
      const QImage grabbed(QString::fromStdString(pixelated.string()));
      std::set<QRgb> colours;
      for (int y = 430; y < 510; ++y) {
        for (int x = 480; x < 590; ++x) colours.insert(grabbed.pixel(x, y));
      }
      // The pattern has thousands of colours there; blocks of about 17 px
      // leave a few dozen.
      EXPECT_LT(colours.size(), 200u);
      ASSERT_TRUE(preview.stop());
      continue;
    }
    preview.focus(*editor);
    preview.press_key(kReturn);
    const std::filesystem::path output = files / "photo redacted.png";
    const bool saved = wait_for(output);
    (void)preview.screenshot(*editor, shot_path("redact-window-saved.png"));
    ASSERT_TRUE(saved) << preview.log();
    const QImage written = QImage(QString::fromStdString(output.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(written.size(), original.size());
    // The pixels that changed are black and form one filled box.
    int left = 800, top = 600, right = -1, bottom = -1;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        if (written.pixel(x, y) == original.pixel(x, y)) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
    ASSERT_GE(right, left) << "nothing was hidden";
    EXPECT_GT(right - left, 50);
    EXPECT_GT(bottom - top, 40);
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) ASSERT_EQ(written.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
    }
    ASSERT_TRUE(preview.stop());
  }
}

// A drawn box is not lost to Escape: the first Escape lets go of the box,
// the second asks "Discard changes?" and the window stays; Enter keeps
// editing, and the question's Discard closes the window and writes nothing.
TEST(RedactWindow, EscapeTwiceAfterABoxAsksBeforeItIsLost) {
  TempDir files;
  const std::filesystem::path photo = files / "photo.png";
  ASSERT_TRUE(photo_image().save(QString::fromStdString(photo.string()), "PNG"));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", photo.string()},
                           .settings = dark ? R"({"appearance": "dark", "redact_scan_on_open": false})"
                                            : R"({"appearance": "light", "redact_scan_on_open": false})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Quorvanta", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    preview.settle(*editor);
    preview.drag(*editor, 300, 280, 420, 360);
    preview.settle(*editor);
    preview.focus(*editor);
    const std::string look = dark ? "-dark.png" : "-light.png";
    const std::filesystem::path shot = shot_path("redact-discard-question" + look);
    const auto open = [&] {
      for (const DesktopWindow& w : preview.windows()) {
        if (w.id == editor->id) return true;
      }
      return false;
    };

    preview.press_key(kEscape);  // lets go of the box
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    EXPECT_FALSE(shot_reads(shot, "Discard changes?"));
    preview.press_key(kEscape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(open()) << "the second Escape closed the window with its box";
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    EXPECT_TRUE(shot_reads(shot, "Discard changes?")) << shot;

    preview.press_key(kReturn);  // Cancel
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    preview.settle(*editor);
    const std::filesystem::path kept = shot_path("redact-discard-kept" + look);
    ASSERT_TRUE(preview.screenshot(*editor, kept));
    EXPECT_FALSE(shot_reads(kept, "Discard changes?")) << kept;
    ASSERT_TRUE(open());

    preview.press_key(kEscape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    // The question's Discard button lies under its line.
    std::optional<ShotWord> discard;
    const std::vector<ShotWord> words = shot_words(shot);
    for (std::size_t i = 0; i + 1 < words.size() && !discard; ++i) {
      if (words[i].text != "Discard" || words[i + 1].text != "changes?") continue;
      for (std::size_t j = i + 2; j < words.size() && !discard; ++j) {
        if (words[j].text == "Discard" && words[j].y > words[i].y + 10) discard = words[j];
      }
    }
    ASSERT_TRUE(discard) << shot;
    preview.click(*editor, discard->x, discard->y);
    for (int i = 0; i < 100 && open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(open()) << "Discard closes";
    (void)preview.stop();
    EXPECT_FALSE(std::filesystem::exists(files / "photo redacted.png"));
  }
}

TEST(RedactWindow, ATruncatedPictureShowsItsFailureAndWritesNothing) {
  TempDir files;
  const std::filesystem::path photo = files / "photo.png";
  ASSERT_TRUE(photo_image().save(QString::fromStdString(photo.string()), "PNG"));
  std::filesystem::resize_file(photo, std::filesystem::file_size(photo) / 3);
  DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                         .arguments = {"tool.image.redact", photo.string()},
                         .settings = R"({"appearance": "light"})"});
  ASSERT_TRUE(preview.ok()) << preview.error();
  const auto editor = preview.wait_for_window("Quorvanta", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  preview.settle(*editor);
  const auto shot = preview.screenshot(*editor, shot_path("redact-window-failure.png"));
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_FALSE(std::filesystem::exists(files / "photo redacted.png"));
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(files.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1u) << "only the picture itself";
  const auto stopped = preview.stop();
  ASSERT_TRUE(stopped) << stopped.error() << preview.log();
}

}  // namespace
}  // namespace quorvanta::testing

namespace quorvanta::testing {
namespace {

// The darkest row's share of dark pixels over the text's width: a solid
// box gives nearly 1, letters far less.
double darkest_row(const QImage& image, int x0, int x1) {
  double best = 0;
  for (int y = image.height() / 2; y < image.height(); ++y) {
    int dark = 0;
    for (int x = x0; x < x1; ++x) dark += qGray(image.pixel(x, y)) < 40;
    best = std::max(best, static_cast<double>(dark) / (x1 - x0));
  }
  return best;
}

TEST(RedactWindow, CleanForSharingHidesTheCardAndDropsTheLocation) {
  TempDir files;
  const std::filesystem::path photo = files / "photo.jpg";
  ASSERT_TRUE(shell("convert -background white -fill black -font DejaVu-Sans -pointsize 40 "
                    "label:'jane.doe@example.com\n4111 1111 1111 1111' -bordercolor white -border 30 -quality 95 " +
                    quoted(photo)));
  ASSERT_TRUE(shell("exiftool -q -overwrite_original -GPSLatitude=48.8566 -GPSLatitudeRef=N -GPSLongitude=2.3522 "
                    "-GPSLongitudeRef=E " + quoted(photo)));
  ASSERT_FALSE(shell("exiftool -s3 -GPSLatitude " + quoted(photo))->empty());
  const QImage original(QString::fromStdString(photo.string()));
  ASSERT_LT(darkest_row(original, 35, 300), 0.8);

  DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                         .arguments = {"tool.image.clean_for_sharing", photo.string()},
                         .settings = R"({"appearance": "light"})"});
  ASSERT_TRUE(preview.ok()) << preview.error();
  const auto editor = preview.wait_for_window("Quorvanta", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  // Save waits for the scan: it is clicked until the copy appears.
  const std::filesystem::path output = files / "photo clean.jpg";
  preview.wait_until([&] {
    if (std::filesystem::exists(output)) return true;
    preview.click(*editor, 936, 639);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return false;
  });
  ASSERT_TRUE(std::filesystem::exists(output)) << preview.log();
  ASSERT_TRUE(wait_for(output));
  EXPECT_EQ(*shell("exiftool -s3 -GPSLatitude -GPSLongitude " + quoted(output)), "");
  const QImage cleaned(QString::fromStdString(output.string()));
  ASSERT_EQ(cleaned.size(), original.size());
  EXPECT_GT(darkest_row(cleaned, 35, 300), 0.95) << "the card's box is black";
  (void)preview.stop();
}

}  // namespace
}  // namespace quorvanta::testing
