// The real quorvanta-desktop on its own display, the colour palette editor
// opened by a wheel drop and worked from the keyboard: a copied colour is
// read back with xclip, "Save 3 cards" writes one 1,200 px card per photo
// holding its colour (PNG, and SVG that xmllint accepts, with the colours
// the command-line tool finds), and a damaged photo shows its preview
// failure and saves nothing. Screenshots in both appearances.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

namespace fs = std::filesystem;

// The editor is recognised by this size, and editor_open goes by nothing else. If the editor's
// opening size changes, change it here too, or the waits for it to close would succeed at once.
const WindowSize kEditor{1040, 680};

// Shots go under the build folder and not into the test's TempDir; "copied-dark" becomes
// colors-copied-dark.png.
fs::path shot_path(const std::string& name) {
  return fs::path(QV_TEST_BINARY_DIR) / "test-shots" / ("colors-" + name + ".png");
}

// A photo of one colour with a white band, so it has two colours.
fs::path write_photo(const fs::path& path, QRgb colour) {
  QImage picture(120, 80, QImage::Format_RGB32);
  picture.fill(colour);
  // Rows 60 to 79 of 80 turn white, a quarter of the picture. The given colour keeps three
  // quarters and so is listed first.
  for (int y = 60; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
  }
  // PNG is lossless, so the program reads exactly the colour that was filled in.
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

bool holds_colour(const QImage& image, QRgb colour) {
  // Looks at every second pixel both ways: a patch of 2 by 2 or more is found wherever it lies,
  // but a single pixel can be missed. The mask drops alpha, and the rest must match exactly.
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    }
  }
  return false;
}

std::string hex(QRgb c) {
  // Eight characters hold the "#", six digits and the closing null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(c), qGreen(c), qBlue(c));
  return text;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  // A file that can't be opened gives an empty string, from which svg_codes gets an empty set.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "#RRGGBB" codes an SVG card names.
std::set<std::string> svg_codes(const std::string& svg) {
  std::set<std::string> codes;
  for (std::size_t at = svg.find('#'); at != std::string::npos; at = svg.find('#', at + 1)) {
    const std::string code = svg.substr(at, 7);
    // A "#" near the end of the text gives fewer than seven characters, and a reference such as
    // "#clip-1" has letters outside the hex digits; neither is counted. Codes are put in upper
    // case to match what hex() writes.
    if (code.size() == 7 && code.find_first_not_of("#0123456789ABCDEFabcdef") == std::string::npos) {
      std::string upper = code;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      codes.insert(upper);
    }
  }
  return codes;
}

class ColorsWindow : public ::testing::Test {
 protected:
  std::unique_ptr<DesktopDriver> start(bool dark = false) {
    auto desktop = std::make_unique<DesktopDriver>(
        DesktopLaunch{.program = QV_DESKTOP_BINARY, .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    // EXPECT is used because ASSERT returns without a value, which a function that returns the
    // driver can't do.
    EXPECT_TRUE(desktop->ok()) << desktop->error();
    EXPECT_TRUE(desktop->wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
    return desktop;
  }

  // Opens the editor on `files` as a Ctrl drop on "Get colors" does and waits
  // for its colours to be listed.
  std::expected<DesktopWindow, std::string> open(DesktopDriver& desktop, const std::vector<fs::path>& files) {
    // A refused drop and a window that never appears both come back as the error text, which
    // callers print through ASSERT_TRUE.
    if (auto dropped = desktop.drag_to_operation(files, Modifier::Ctrl, "tool.image.palette"); !dropped) {
      return std::unexpected(dropped.error());
    }
    auto editor = desktop.wait_for_window("Colors · " + files.front().filename().string(), kEditor);
    if (!editor) return editor;
    // The listed colours are Tab stops. Keys sent before they appear would be counted against a
    // shorter row of controls and land on the wrong one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    desktop.settle(*editor);
    desktop.focus(*editor);
    return editor;
  }

  static bool editor_open(DesktopDriver& desktop) {
    for (const DesktopWindow& w : desktop.windows()) {
      if (w.width == kEditor.width && w.height == kEditor.height) return true;
    }
    return false;
  }

  static void stop(DesktopDriver& desktop) {
    // Ends the program and requires exit status 0, so a crash during or after the steps fails the
    // test and prints the log. The ASSERT leaves only this helper, not the calling test.
    const auto status = desktop.stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop.log();
  }

  static void tab(DesktopDriver& desktop, int times) {
    for (int i = 0; i < times; ++i) desktop.press_key(XK_Tab);
  }

  // Holds the photos and also the cards, which the editor writes beside them.
  TempDir files;
};

TEST_F(ColorsWindow, ACopiedColourReadsBackFromTheClipboard) {
  const QRgb navy = qRgb(0x1A, 0x2B, 0x3C);
  const fs::path photo = write_photo(files / "photo.png", navy);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto desktop = start(dark);
    const auto editor = open(*desktop, {photo});
    ASSERT_TRUE(editor) << editor.error();
    // The canvas, four counts, then the first colour (the photo's navy,
    // three quarters of it).
    tab(*desktop, 6);
    // Return on a focused colour copies its code, here "#1A2B3C".
    desktop->press_key(XK_Return);
    std::string copied;
    EXPECT_TRUE(wait_until([&] {
      // xclip must read the driver's display, not the one the test was started from. The timeout
      // keeps an unanswered request from hanging the test, and a failed read counts as empty and
      // is tried again.
      const auto read = shell("DISPLAY=" + desktop->display() + " timeout 5 xclip -o -selection clipboard 2>/dev/null");
      copied = read.value_or("");
      return copied == hex(navy);
    })) << "clipboard: " << copied;
    desktop->settle(*editor);
    const fs::path shot = shot_path(std::string("copied-") + (dark ? "dark" : "light"));
    ASSERT_TRUE(desktop->screenshot(*editor, shot));
    EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
    desktop->press_key(XK_Escape);
    // The program goes on running without the editor, so stop() still has a process to end.
    EXPECT_TRUE(wait_until([&] { return !editor_open(*desktop); })) << "Escape closes the editor";
    stop(*desktop);
  }
}

TEST_F(ColorsWindow, SaveThreeCardsWritesOneCardPerPhoto) {
  const std::vector<QRgb> colours{qRgb(200, 30, 40), qRgb(30, 160, 60), qRgb(40, 60, 210)};
  std::vector<fs::path> photos;
  for (std::size_t i = 0; i < 3; ++i) {
    // The index picks the letter: 0 gives a.png and 2 gives c.png. The same letters name the
    // expected cards, such as "a colors.png".
    photos.push_back(write_photo(files / (std::string(1, static_cast<char>('a' + i)) + ".png"), colours[i]));
  }
  auto desktop = start();
  const auto editor = open(*desktop, photos);
  ASSERT_TRUE(editor) << editor.error();
  ASSERT_TRUE(desktop->screenshot(*editor, shot_path("three-light")));
  // The canvas, four counts, two colours, Copy all, the photo box, PNG,
  // SVG, Reset and "Save 3 cards".
  tab(*desktop, 13);
  // The 13 stops rely on each photo having exactly two colours. One more listed colour would put
  // the focus on Reset instead.
  desktop->press_key(XK_Return);
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path card = files / (std::string(1, static_cast<char>('a' + i)) + " colors.png");
    // The image stays null while the card is missing or can't be decoded yet, so this waits for a
    // readable picture and not just for a file name.
    ASSERT_TRUE(wait_until([&] {
      const QImage image(QString::fromStdString(card.string()));
      return !image.isNull();
    })) << card << " missing; " << desktop->log();
    const QImage image(QString::fromStdString(card.string()));
    EXPECT_EQ(image.width(), 1200) << card;
    EXPECT_TRUE(holds_colour(image, colours[i])) << card << " lacks " << hex(colours[i]);
  }
  // No key is sent to close it: the window has to go away by itself once the cards are saved.
  EXPECT_TRUE(wait_until([&] { return !editor_open(*desktop); })) << "saving every card closes the editor";
  stop(*desktop);
}

TEST_F(ColorsWindow, SvgCardsAreValidAndMatchTheCommandLineTool) {
  const std::vector<QRgb> colours{qRgb(200, 30, 40), qRgb(30, 160, 60)};
  std::vector<fs::path> photos;
  for (std::size_t i = 0; i < 2; ++i) {
    photos.push_back(write_photo(files / (std::string(1, static_cast<char>('a' + i)) + ".png"), colours[i]));
  }
  auto desktop = start(true);
  const auto editor = open(*desktop, photos);
  ASSERT_TRUE(editor) << editor.error();
  tab(*desktop, 11);  // the canvas, four counts, two colours, Copy all, the photo box, PNG, SVG
  // Space chooses the focused SVG format. The two further Tabs reach the same thirteenth stop as
  // in the PNG test.
  desktop->press_key(XK_space);
  desktop->settle(*editor);
  ASSERT_TRUE(desktop->screenshot(*editor, shot_path("svg-dark")));
  tab(*desktop, 2);  // Reset, "Save 2 cards"
  desktop->press_key(XK_Return);
  for (std::size_t i = 0; i < 2; ++i) {
    const fs::path card = files / (std::string(1, static_cast<char>('a' + i)) + " colors.svg");
    // file_size throws for a missing file, so exists has to be asked first.
    ASSERT_TRUE(wait_until([&] { return fs::exists(card) && fs::file_size(card) > 0; }))
        << card << " missing; " << desktop->log();
    // A size above zero shows only that writing has begun, so the rest gets a moment before
    // xmllint reads the card.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run_command("xmllint --noout " + quoted(card)).status, 0) << card;
    const std::set<std::string> shown = svg_codes(file_text(card));
    EXPECT_TRUE(shown.contains(hex(colours[i]))) << card;
    EXPECT_TRUE(shown.contains("#FFFFFF")) << card;

    // A new folder for each photo, so the tool's card is the only file the loop below can find.
    TempDir out;
    // Six colours are asked for, though the photo has two.
    const CommandRun cli = run_command(std::string(QV_CLI_BINARY) + " run tool.image.palette " + quoted(photos[i]) +
                                       " --param count=6 --param format=svg --out-dir " + quoted(out.path()) + " 2>&1");
    ASSERT_EQ(cli.status, 0) << cli.output;
    fs::path peer;
    // The path stays empty if the tool wrote nothing, which the next check catches.
    for (const auto& entry : fs::directory_iterator(out.path())) peer = entry.path();
    ASSERT_FALSE(peer.empty()) << cli.output;
    const std::set<std::string> tool = svg_codes(file_text(peer));
    // Both cards are checked for the photo's two colours and not for equal sets, since a card may
    // name other colours for its own drawing.
    EXPECT_TRUE(tool.contains(hex(colours[i])) && tool.contains("#FFFFFF")) << "the tool's own card " << peer;
  }
  stop(*desktop);
}

TEST_F(ColorsWindow, ADamagedPhotoShowsItsFailureAndSavesNothing) {
  const fs::path photo = files / "broken.png";
  // The first eight bytes are the PNG signature, so the file is recognised as a PNG by its
  // content, but no valid chunk follows and decoding fails.
  std::ofstream(photo, std::ios::binary) << "\x89PNG\r\n\x1a\nthis is not a picture";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto desktop = start(dark);
    auto dropped = desktop->drag_to_operation({photo}, Modifier::Ctrl, "tool.image.palette");
    // A wheel that refuses the file leaves no editor to test, so the test is skipped, not failed.
    // This is why the drop is made here and not through open(), whose error doesn't tell a refused
    // drop from a missing window.
    if (!dropped) GTEST_SKIP() << "the wheel does not offer the damaged file: " << dropped.error();
    const auto editor = desktop->wait_for_window("Colors · broken.png", kEditor);
    ASSERT_TRUE(editor) << editor.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    desktop->settle(*editor);
    desktop->focus(*editor);
    tab(*desktop, 3);
    // Presses whatever three Tabs have reached; the file count at the end shows that nothing was
    // written.
    desktop->press_key(XK_Return);
    const fs::path shot = shot_path(std::string("damaged-") + (dark ? "dark" : "light"));
    ASSERT_TRUE(desktop->screenshot(*editor, shot));
    // The failure sentence is drawn in the danger colour.
    const QImage image(QString::fromStdString(shot.string()));
    bool danger = false;
    for (int y = 0; y < 300 && !danger; ++y) {
      for (int x = 0; x < 740 && !danger; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Ranges are used because the edges of drawn letters blend with the background. One
        // matching pixel in the top left 740 by 300 is enough and ends both loops.
        danger = dark ? (c.red() > 220 && c.green() > 110 && c.green() < 160 && c.blue() < 150)
                      : (c.red() > 150 && c.green() < 90 && c.blue() < 80);
      }
    }
    EXPECT_TRUE(danger) << "no failure sentence in " << shot;
    stop(*desktop);
    std::size_t entries = 0;
    // Counted after the program has ended, so no late write can be missed. The one entry is
    // broken.png itself.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(files.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing saved";
  }
}

}  // namespace
}  // namespace quorvanta::testing
