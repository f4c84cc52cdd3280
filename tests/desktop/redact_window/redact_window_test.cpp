// The image redaction window as a person uses it, in editor-preview on its
// own display: a box dragged over an 800 × 600 PNG and Enter write
// "photo redacted.png" beside it with the box black and every other pixel
// as it was, and Pixelate shows in blocks; clean for sharing hides the card
// it finds and drops the location; a truncated PNG shows its preview
// failure and writes nothing; an ID card's machine-readable zone is
// suggested and hidden with the name and birth date it repeats; a picture
// too large to save says so when it opens, and nothing is scanned or saved.
// Screenshots of both appearances are kept under test-shots.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/pii/mrz_lines.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b;
// "Add all" in the suggestions panel once a scan has found something.
constexpr int kAddAllX = 878, kAddAllY = 341;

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

// Outputs are published whole under their name: once it is there, the file is.
bool wait_for(const std::filesystem::path& path) {
  return wait_until([&] { return std::filesystem::exists(path); });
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
    const auto editor = preview.wait_for_window("Redact · photo.png", WindowSize{1040, 680});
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
      const std::filesystem::path pixelated = shot_path("redact-window-pixelate-dark.png");
      // The pattern has thousands of colours there; blocks of about 17 px
      // leave a few dozen once the preview is rendered.
      std::size_t colours = 0;
      const auto blocked = [&] {
        preview.settle(*editor);
        if (!preview.screenshot(*editor, pixelated)) return false;
        const QImage grabbed(QString::fromStdString(pixelated.string()));
        std::set<QRgb> seen;
        for (int y = 430; y < 510; ++y) {
          for (int x = 480; x < 590; ++x) seen.insert(grabbed.pixel(x, y));
        }
        colours = seen.size();
        return colours < 200u;
      };
      EXPECT_TRUE(preview.wait_until(blocked)) << colours << " colours: " << pixelated;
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
    const auto editor = preview.wait_for_window("Redact · photo.png", WindowSize{1040, 680});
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
    // Whether the question shows, read from the window once it says so.
    const auto asks = [&](const std::filesystem::path& to, bool asked) {
      return preview.wait_until([&] {
        preview.settle(*editor);
        return open() && preview.screenshot(*editor, to) && shot_reads(to, "Discard changes?") == asked;
      });
    };
    preview.press_key(kEscape);
    EXPECT_TRUE(asks(shot, true)) << shot;
    ASSERT_TRUE(open()) << "the second Escape closed the window with its box";
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);

    preview.press_key(kReturn);  // Cancel
    const std::filesystem::path kept = shot_path("redact-discard-kept" + look);
    EXPECT_TRUE(asks(kept, false)) << kept;
    ASSERT_TRUE(open());

    preview.press_key(kEscape);
    ASSERT_TRUE(asks(shot, true)) << shot;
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
    wait_until([&] { return !open(); });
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
  const auto editor = preview.wait_for_window("Redact · photo.png", WindowSize{1040, 680});
  ASSERT_TRUE(editor) << editor.error();
  const std::filesystem::path shot = shot_path("redact-window-failure.png");
  EXPECT_TRUE(preview.wait_until([&] {
    preview.settle(*editor);
    return preview.screenshot(*editor, shot) && shot_reads(shot, "The file is incomplete or damaged.");
  })) << shot;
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
  const auto editor = preview.wait_for_window("Clean for sharing · photo.jpg", WindowSize{1040, 680});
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

namespace quorvanta::testing {
namespace {

// The words tesseract reads on a picture in page layout, as `convert --to
// txt` does, each reduced to its lower-case letters and digits.
std::vector<std::string> words_read(const std::filesystem::path& path) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : shell("tesseract " + quoted(path) + " - --psm 3 2>/dev/null").value_or("") + " ") {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '<') {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return words;
}

// The scan on open suggests the card's zone; Add all covers it with the name
// and birth date the zone repeats, and Enter saves the copy, on which
// tesseract reads none of them, where it read the zone whole on the card.
TEST(RedactWindow, AnIdCardsZoneIsSuggestedAndHiddenWithWhatItRepeats) {
  TempDir files;
  const std::filesystem::path card = files / "card.png";
  pii::testing::MrzPerson person;
  person.number = "D23145890123";
  const std::vector<std::string> zone = pii::testing::td1_zone(person);
  ASSERT_TRUE(shell(pii::testing::id_card_command(zone, true, 4, quoted(card))));
  // The pieces of the zone between its fillers, the name and the birth date.
  std::vector<std::string> hidden{"eriksson", "anna", "maria", "12081974"};
  const std::vector<std::string> on_card = words_read(card);
  for (const std::string& line : zone) {
    std::string piece;
    for (const char c : line + "<") {
      if (c != '<') {
        piece.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      } else if (!piece.empty()) {
        if (piece.size() >= 4) hidden.push_back(piece);
        piece.clear();
      }
    }
  }
  for (const std::string& piece : hidden) {
    EXPECT_NE(std::ranges::find(on_card, piece), on_card.end()) << piece << " is not read on the card itself";
  }

  const std::filesystem::path copy = files / "card redacted.png";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    std::filesystem::remove(copy);
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", card.string()},
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Redact · card.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    // Add all shows once the scan has answered; it covers the suggestions,
    // and Enter saves them. The picture kept is the boxes just before the save.
    const std::filesystem::path shot = shot_path(std::string("redact-window-card-") + (dark ? "dark" : "light") + ".png");
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, shot) && shot_reads(shot, "Add all");
    })) << "the scan never answered: " << shot;
    preview.click(*editor, kAddAllX, kAddAllY);
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    preview.focus(*editor);
    preview.press_key(kReturn);
    ASSERT_TRUE(wait_for(copy)) << preview.log();
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    const std::vector<std::string> after = words_read(copy);
    for (const std::string& piece : hidden) {
      EXPECT_EQ(std::ranges::find(after, piece), after.end()) << "tesseract still reads " << piece;
    }
    EXPECT_NE(std::ranges::find(after, "identity"), after.end()) << "the rest of the card is gone";
    (void)preview.stop();
  }
}

// A 16384 × 12640 photo, within the side limit, whose redacted copy would
// need more working memory than an image tool may take: the editor says so
// in the job's words as soon as the picture is read, shows no picture to
// draw on, starts no text recognition and saves nothing.
TEST(RedactWindow, APhotoTooLargeToSaveSaysSoWhenItOpens) {
  TempDir files;
  const std::filesystem::path photo = files / "big.png";
  // One grey row, repeated: written in a few seconds, a few hundred KiB.
  const std::filesystem::path writer = files / "write_png.py";
  std::ofstream(writer) << R"(import struct, sys, zlib
w, h = 16384, 12640
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
z = zlib.compressobj(9)
row = b"\0" + b"\x80" * (3 * w)
body = b"".join(z.compress(row) for _ in range(h)) + z.flush()
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                        chunk(b"IDAT", body) + chunk(b"IEND", b""))
)";
  ASSERT_TRUE(shell("python3 " + quoted(writer) + " > " + quoted(photo)));
  std::filesystem::remove(writer);
  EXPECT_NE(shell("file -b " + quoted(photo)).value_or("").find("16384 x 12640, 8-bit/color RGB"), std::string::npos);
  // Text recognition, were it started, leaves its arguments here.
  const std::filesystem::path calls = files / "tesseract calls";
  const std::filesystem::path fake = files / "tesseract";
  std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> " << quoted(calls) << "\nexit 1\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", photo.string()},
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})",
                           .environment = {"QUORVANTA_TESSERACT=" + fake.string()}});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Redact · big.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    const std::filesystem::path shot = shot_path(std::string("redact-window-too-large-") + (dark ? "dark" : "light") + ".png");
    // The picture is read, and the refusal takes its place.
    EXPECT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, shot) && shot_reads(shot, "too large");
    })) << shot;
    preview.drag(*editor, 300, 280, 420, 360);
    preview.focus(*editor);
    preview.press_key(kReturn);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // time for a save to show, were one started
    preview.settle(*editor);
    ASSERT_TRUE(preview.screenshot(*editor, shot));
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(calls)) << "text recognition was started";
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(files.path())) entries += entry.exists();
    EXPECT_EQ(entries, 2u) << "only the photo and the stand-in for tesseract";
    const auto stopped = preview.stop();
    ASSERT_TRUE(stopped) << stopped.error() << preview.log();
  }
}

}  // namespace
}  // namespace quorvanta::testing

namespace quorvanta::testing {
namespace {

// The place of the first "Add all" the shot reads.
std::optional<ShotWord> add_all_button(const std::filesystem::path& shot) {
  const std::vector<ShotWord> words = shot_words(shot);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].text == "Add" && words[i + 1].text == "all") return words[i];
  }
  return std::nullopt;
}

// The ICAO specimen passport's zone at 10 and 11 pt, where tesseract reads
// the filler run of its first line as "ccc" and in another count: the scan
// on open suggests the zone all the same, and after Add all and Enter
// tesseract reads none of it back from the saved copy, where it read it on
// the passport.
TEST(RedactWindow, APassportZoneWhoseFillersReadAsLettersIsHidden) {
  TempDir files;
  const std::vector<std::string> zone = pii::testing::specimen_passport_zone();
  std::string zone_text;
  for (const std::string& line : zone) zone_text += line + "<";
  // The zone's runs of four or more letters and digits between its fillers.
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : zone_text) {
    if (c != '<') {
      piece.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      continue;
    }
    if (piece.size() >= 4) pieces.push_back(piece);
    piece.clear();
  }
  const auto read_piece = [&](const std::vector<std::string>& words) -> std::optional<std::string> {
    for (const std::string& p : pieces) {
      for (const std::string& word : words) {
        if (word.find(p) != std::string::npos) return p + " in \"" + word + "\"";
      }
    }
    return std::nullopt;
  };
  for (const int points : {10, 11}) {
    const bool dark = points == 11;
    SCOPED_TRACE(std::to_string(points) + " pt");
    const std::filesystem::path passport = files / ("passport " + std::to_string(points) + ".png");
    ASSERT_TRUE(shell(pii::testing::id_card_command(zone, false, points, quoted(passport), points)));
    ASSERT_TRUE(read_piece(words_read(passport))) << "tesseract reads nothing of the zone on the passport";

    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", passport.string()},
                           .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Redact · " + passport.filename().string(), WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    // The scan's answer shows Add all.
    const std::filesystem::path shot =
        shot_path("redact-window-passport-" + std::to_string(points) + (dark ? "pt-dark.png" : "pt-light.png"));
    std::optional<ShotWord> add_all;
    EXPECT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      if (!preview.screenshot(*editor, shot)) return false;
      add_all = add_all_button(shot);
      return add_all.has_value();
    })) << "no suggestion: " << shot;
    ASSERT_TRUE(add_all);
    preview.click(*editor, add_all->x, add_all->y);
    // The boxes are drawn once Add all is gone from the panel.
    EXPECT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, shot) && !add_all_button(shot);
    })) << shot;
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    preview.focus(*editor);
    preview.press_key(kReturn);
    const std::filesystem::path copy = files / ("passport " + std::to_string(points) + " redacted.png");
    ASSERT_TRUE(preview.wait_until([&] { return std::filesystem::exists(copy); })) << preview.log();
    const std::vector<std::string> after = words_read(copy);
    const auto left = read_piece(after);
    EXPECT_FALSE(left) << "tesseract still reads " << left.value_or("");
    EXPECT_NE(std::ranges::find(after, "identity"), after.end()) << "the rest of the passport is gone";
    (void)preview.stop();
  }
}

}  // namespace
}  // namespace quorvanta::testing

namespace quorvanta::testing {
namespace {

// Pixels that differ between two shots of one size inside the box of
// (x0, y0)–(x1, y1).
int pixels_changed(const std::filesystem::path& a, const std::filesystem::path& b, int x0, int y0, int x1, int y1) {
  const QImage first = QImage(QString::fromStdString(a.string())).convertToFormat(QImage::Format_RGB32);
  const QImage second = QImage(QString::fromStdString(b.string())).convertToFormat(QImage::Format_RGB32);
  if (first.size() != second.size()) return -1;
  int changed = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, first.height()); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, first.width()); ++x) changed += first.pixel(x, y) != second.pixel(x, y);
  }
  return changed;
}

// "Discard changes?" from the keyboard alone: it opens on Cancel; Tab or
// Right moves the focus to Discard, whose ring then shows; Tab again moves
// it back, and Space or Enter presses the focused button. Pressed on
// Discard, the window closes and writes nothing; on Cancel, the box stays.
TEST(RedactWindow, TheDiscardQuestionIsAnsweredFromTheKeyboard) {
  TempDir files;
  const std::filesystem::path photo = files / "photo.png";
  ASSERT_TRUE(photo_image().save(QString::fromStdString(photo.string()), "PNG"));
  struct Case {
    bool dark;
    std::uint32_t move;   // the key that moves the focus to Discard
    std::uint32_t press;  // the key that presses it
  };
  constexpr std::uint32_t kTab = 0xff09, kRight = 0xff53, kSpace = 0x20;
  for (const Case& c : {Case{false, kTab, kReturn}, Case{true, kRight, kSpace}}) {
    SCOPED_TRACE(c.dark ? "dark, Right and Space" : "light, Tab and Enter");
    DesktopDriver preview({.program = QV_EDITOR_PREVIEW,
                           .arguments = {"tool.image.redact", photo.string()},
                           .settings = c.dark ? R"({"appearance": "dark", "redact_scan_on_open": false})"
                                              : R"({"appearance": "light", "redact_scan_on_open": false})"});
    ASSERT_TRUE(preview.ok()) << preview.error();
    const auto editor = preview.wait_for_window("Redact · photo.png", WindowSize{1040, 680});
    ASSERT_TRUE(editor) << editor.error();
    preview.settle(*editor);
    preview.drag(*editor, 300, 280, 420, 360);
    preview.focus(*editor);
    const std::string look = c.dark ? "-dark.png" : "-light.png";
    const std::filesystem::path on_cancel = shot_path("redact-discard-on-cancel" + look);
    const std::filesystem::path on_discard = shot_path("redact-discard-on-discard" + look);
    // The first Escape lets go of the box, the second asks.
    preview.press_key(kEscape);
    preview.press_key(kEscape);
    std::optional<ShotWord> cancel, discard;
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      if (!preview.screenshot(*editor, on_cancel) || !shot_reads(on_cancel, "Discard changes?")) return false;
      // Discard the button, on Cancel's row to its right, not the question's
      // first word.
      const std::vector<ShotWord> words = shot_words(on_cancel);
      for (const ShotWord& w : words) {
        if (w.text == "Cancel") cancel = w;
      }
      for (const ShotWord& w : words) {
        if (w.text == "Discard" && cancel && w.x > cancel->x && std::abs(w.y - cancel->y) < 12) discard = w;
      }
      return cancel && discard;
    })) << on_cancel;
    EXPECT_EQ(shot_appearance_problem(on_cancel, c.dark), std::nullopt);

    preview.press_key(c.move);
    // The ring leaves Cancel for Discard: the pixels around Discard change.
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, on_discard) &&
             pixels_changed(on_cancel, on_discard, discard->x - 45, discard->y - 22, discard->x + 45, discard->y + 22) > 100;
    })) << "no ring on Discard: " << on_discard;
    EXPECT_GT(pixels_changed(on_cancel, on_discard, cancel->x - 40, cancel->y - 22, cancel->x + 40, cancel->y + 22), 100)
        << "the ring stays on Cancel";
    // Tab once more goes back to Cancel, which Space presses: the box stays.
    preview.press_key(kTab);
    const std::filesystem::path back = shot_path("redact-discard-back" + look);
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, back) &&
             pixels_changed(on_cancel, back, discard->x - 45, discard->y - 22, discard->x + 45, discard->y + 22) < 20;
    })) << back;
    preview.press_key(kSpace);
    const std::filesystem::path kept = shot_path("redact-discard-answered-cancel" + look);
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, kept) && !shot_reads(kept, "Discard changes?");
    })) << kept;

    // Asked again, Discard is reached and pressed from the keyboard.
    preview.press_key(kEscape);
    ASSERT_TRUE(preview.wait_until([&] {
      preview.settle(*editor);
      return preview.screenshot(*editor, on_cancel) && shot_reads(on_cancel, "Discard changes?");
    })) << on_cancel;
    preview.press_key(c.move);
    preview.press_key(c.press);
    EXPECT_TRUE(preview.wait_until([&] {
      return std::ranges::none_of(preview.windows(), [&](const DesktopWindow& w) { return w.id == editor->id; });
    })) << "Discard, pressed from the keyboard, did not close the window";
    (void)preview.stop();
    EXPECT_FALSE(std::filesystem::exists(files / "photo redacted.png"));
  }
}

}  // namespace
}  // namespace quorvanta::testing
