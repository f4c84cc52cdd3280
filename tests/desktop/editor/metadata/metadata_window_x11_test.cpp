// The metadata editor in the real quorvanta-desktop on its own display,
// opened by a wheel drop of each metadata tool and driven from the
// keyboard: a JPEG's title is changed and saved (exiftool reads it, the
// pixels stay), "Remove all metadata" clears the second photo's title,
// artist and location, a PDF's title and an MP3's artist are changed
// (pdfinfo, ffprobe), and a file the engine cannot read shows why and
// writes nothing. Screenshots of each page are saved in both appearances.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <fstream>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

constexpr std::uint32_t kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b, kSpace = 0x20, kA = 0x61;
const WindowSize kEditor{560, 620};

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / (name + ".png");
}

std::filesystem::path write_jpeg(const TempDir& dir, const std::string& name) {
  QImage picture(48, 32, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 5, y * 7, 90));
  }
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "JPEG", 95));
  EXPECT_TRUE(shell("exiftool -q -overwrite_original -Title='Old title' -Artist='Ann Example' "
                    "-GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E " +
                    quoted(path)));
  return path;
}

// A one-page PDF titled "Old report", written by hand and tidied by qpdf.
std::filesystem::path write_pdf(const TempDir& dir, const std::string& name) {
  const std::filesystem::path pdf = dir / name;
  {
    std::ofstream out(pdf, std::ios::binary);
    out << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
           "4 0 obj<</Title(Old report)/Author(Ann)>>endobj\n"
           "trailer<</Root 1 0 R/Info 4 0 R/Size 5>>\n%%EOF\n";
  }
  EXPECT_TRUE(shell("qpdf --warning-exit-0 --linearize " + quoted(pdf) + " " + quoted(dir / "fixed.pdf") + " && mv " +
                    quoted(dir / "fixed.pdf") + " " + quoted(pdf)));
  return pdf;
}

std::string exif(const std::filesystem::path& path, const std::string& tags) {
  return shell("exiftool -s -s -s " + tags + " " + quoted(path)).value_or("<exiftool failed>");
}

bool editor_open(DesktopDriver& desktop) {
  for (const DesktopWindow& w : desktop.windows()) {
    if (w.width == kEditor.width && w.height == kEditor.height) return true;
  }
  return false;
}

bool wait_closed(DesktopDriver& desktop) {
  return desktop.wait_until([&] { return !editor_open(desktop); });
}

// Shoots the window until tesseract reads `shows` on it (the editor's sign
// that the read has ended: a value it read, or why it could not), then
// checks the shot's look. Without `shows`, once the window has settled.
void shoot(DesktopDriver& desktop, const DesktopWindow& window, const std::string& name, bool dark,
           std::string_view shows = {}) {
  const std::filesystem::path shot = shot_path(name + (dark ? "-dark" : "-light"));
  const bool shown = desktop.wait_until([&] {
    desktop.settle(window);
    return desktop.screenshot(window, shot) && (shows.empty() || shot_reads(shot, shows));
  });
  ASSERT_TRUE(shown) << "no \"" << shows << "\" on " << shot;
  EXPECT_EQ(shot_appearance_problem(shot, dark), std::nullopt);
}

class MetadataWindow : public ::testing::Test {
 protected:
  void launch(bool dark = false) {
    desktop = std::make_unique<DesktopDriver>(DesktopLaunch{
        .program = QV_DESKTOP_BINARY, .settings = dark ? R"({"appearance": "dark"})" : R"({"appearance": "light"})"});
    ASSERT_TRUE(desktop->ok()) << desktop->error();
    ASSERT_TRUE(desktop->wait_for_window("Quorvanta", WindowSize{1060, 820})) << "no main window";
  }
  DesktopWindow drop(const std::vector<std::filesystem::path>& files, std::string_view operation,
                     const std::string& title) {
    const auto dropped = desktop->drag_to_operation(files, Modifier::Ctrl, operation);
    EXPECT_TRUE(dropped) << dropped.error();
    auto window = desktop->wait_for_window(title, kEditor);
    EXPECT_TRUE(window) << window.error();
    return window.value_or(DesktopWindow{});
  }
  // Tab to the first field, replace its text, Shift+Tab round to "Save copy", Enter.
  void retype_first_field_and_save(const DesktopWindow& window, std::string_view text) {
    desktop->focus(window);
    key(kTab);
    key(kA, {Modifier::Ctrl});
    type(text);
    key(kTab, {Modifier::Shift});
    shoot(*desktop, window, "metadata-typed", false, text);
    key(kReturn);
  }
  // One key as a person presses it: the window answers before the next.
  void key(std::uint32_t keysym, const std::vector<Modifier>& held = {}) {
    desktop->press_key(keysym, held);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  void type(std::string_view text) {
    for (const char c : text) {
      ASSERT_TRUE(desktop->type(std::string(1, c)));
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }
  void stop() {
    const auto status = desktop->stop();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 0) << desktop->log();
  }

  TempDir files;
  std::unique_ptr<DesktopDriver> desktop;
};

TEST_F(MetadataWindow, AJpegsTitleIsSavedAndRemoveAllClearsTheNextPhoto) {
  const std::filesystem::path photo = write_jpeg(files, "photo.jpg");
  const std::filesystem::path second = write_jpeg(files, "second.jpg");
  launch();
  const DesktopWindow first = drop({photo, second}, "tool.image.edit_metadata", "Metadata · photo.jpg (1 of 2)");
  shoot(*desktop, first, "metadata-editing", false, "Old title");
  retype_first_field_and_save(first, "New title");
  const auto next = desktop->wait_for_window("Metadata · second.jpg (2 of 2)", kEditor);
  ASSERT_TRUE(next) << next.error();
  shoot(*desktop, *next, "metadata-second", false, "Old title");
  desktop->focus(*next);
  // From nothing Shift+Tab reaches the last control, "Remove all metadata".
  key(kTab, {Modifier::Shift});
  key(kSpace);
  shoot(*desktop, *next, "metadata-remove-all", false);
  key(kTab);
  key(kTab);
  key(kReturn);
  EXPECT_TRUE(wait_closed(*desktop)) << "after the last input the window closes";
  stop();

  const std::filesystem::path edited = files / "photo edited.jpg";
  ASSERT_TRUE(std::filesystem::exists(edited));
  EXPECT_EQ(exif(edited, "-Title"), "New title\n");
  EXPECT_EQ(exif(edited, "-Artist"), "Ann Example\n") << "the other fields stay";
  EXPECT_EQ(QImage(QString::fromStdString(edited.string())), QImage(QString::fromStdString(photo.string())))
      << "the pixels are unchanged";
  const std::filesystem::path cleared = files / "second edited.jpg";
  ASSERT_TRUE(std::filesystem::exists(cleared));
  EXPECT_EQ(exif(cleared, "-Title -Artist -GPSLatitude -GPSLongitude"), "");
  EXPECT_EQ(exif(second, "-Title"), "Old title\n") << "the original is untouched";
}

TEST_F(MetadataWindow, APdfsTitleAndAnMp3sArtistAreSaved) {
  const std::filesystem::path pdf = write_pdf(files, "report.pdf");
  const std::filesystem::path mp3 = files / "song.mp3";
  ASSERT_TRUE(shell("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1 -metadata artist='Old Band' "
                    "-metadata title='Song' " + quoted(mp3)));
  launch();
  const DesktopWindow report = drop({pdf}, "tool.pdf.edit_metadata", "Metadata · report.pdf");
  shoot(*desktop, report, "metadata-pdf", false, "Old report");
  retype_first_field_and_save(report, "New report");
  EXPECT_TRUE(wait_closed(*desktop));
  const DesktopWindow song = drop({mp3}, "tool.audio.edit_metadata", "Metadata · song.mp3");
  shoot(*desktop, song, "metadata-mp3", false, "Old Band");
  // The artist is the audio tool's second field: Tab past the title and its x.
  desktop->focus(song);
  key(kTab);
  key(kTab);
  key(kTab);
  key(kA, {Modifier::Ctrl});
  type("New Band");
  key(kTab, {Modifier::Shift});
  key(kTab, {Modifier::Shift});
  key(kTab, {Modifier::Shift});
  key(kReturn);
  EXPECT_TRUE(wait_closed(*desktop)) << "saved and closed";
  stop();
  const auto info = shell("pdfinfo " + quoted(files / "report edited.pdf")).value_or("");
  EXPECT_NE(info.find("New report"), std::string::npos) << info;
  const auto tags = shell("ffprobe -v error -show_entries format_tags=artist,title -of default=nw=1 " +
                          quoted(files / "song edited.mp3"))
                        .value_or("");
  EXPECT_NE(tags.find("artist=New Band"), std::string::npos) << tags;
  EXPECT_NE(tags.find("title=Song"), std::string::npos) << tags;
}

// A typed title is not lost to Escape or the title bar's close: both ask
// "Discard changes?" and the window stays; Enter (Cancel) and Escape keep
// editing, the title still there for Save to write, as pdfinfo and exiftool
// read it. The question is shot in both appearances.
TEST_F(MetadataWindow, EscapeAndTheTitleBarAskBeforeATypedTitleIsLost) {
  struct Case {
    const char* name;
    std::string_view operation;
    std::string title;  // the window's
    bool pdf;
  };
  const Case cases[] = {{"report.pdf", "tool.pdf.edit_metadata", "Metadata · report.pdf", true},
                        {"photo.jpg", "tool.image.edit_metadata", "Metadata · photo.jpg", false}};
  for (const bool dark : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      TempDir here;
      const std::filesystem::path file = c.pdf ? write_pdf(here, c.name) : write_jpeg(here, c.name);
      launch(dark);
      const DesktopWindow window = drop({file}, c.operation, c.title);
      shoot(*desktop, window, std::string("metadata-read-") + (c.pdf ? "pdf" : "image"), dark,
            c.pdf ? "Old report" : "Old title");
      desktop->focus(window);
      key(kTab);
      key(kA, {Modifier::Ctrl});
      type("Kept title");
      const std::string stem = std::string("metadata-discard-") + (c.pdf ? "pdf" : "image");
      const std::filesystem::path asked = shot_path(stem + (dark ? "-dark" : "-light"));
      const std::filesystem::path kept = shot_path(stem + "-kept" + (dark ? "-dark" : "-light"));

      key(kEscape);
      ASSERT_TRUE(editor_open(*desktop)) << "Escape closed the editor with the typed title";
      desktop->settle(window);
      ASSERT_TRUE(desktop->screenshot(window, asked));
      EXPECT_EQ(shot_appearance_problem(asked, dark), std::nullopt);
      EXPECT_TRUE(shot_reads(asked, "Discard changes?")) << asked;
      key(kReturn);  // Cancel has the focus
      desktop->settle(window);
      ASSERT_TRUE(desktop->screenshot(window, kept));
      EXPECT_FALSE(shot_reads(kept, "Discard changes?")) << kept;

      desktop->close(window);  // the title bar asks the same
      EXPECT_TRUE(desktop->wait_until([&] {
        desktop->settle(window);
        return !editor_open(*desktop) || (desktop->screenshot(window, kept) && shot_reads(kept, "Discard changes?"));
      })) << kept;
      ASSERT_TRUE(editor_open(*desktop)) << "the title bar's close took the typed title";
      key(kEscape);  // keeps editing too
      desktop->settle(window);
      ASSERT_TRUE(desktop->screenshot(window, kept));
      EXPECT_FALSE(shot_reads(kept, "Discard changes?")) << kept;

      // From the field Shift+Tab comes round to "Save copy".
      key(kTab, {Modifier::Shift});
      key(kReturn);
      EXPECT_TRUE(wait_closed(*desktop)) << "saved and closed";
      stop();
      const std::filesystem::path edited = here / (std::filesystem::path(c.name).stem().string() + " edited" +
                                                  std::filesystem::path(c.name).extension().string());
      if (c.pdf) {
        const auto info = shell("pdfinfo " + quoted(edited)).value_or("");
        EXPECT_NE(info.find("Kept title"), std::string::npos) << info;
      } else {
        EXPECT_EQ(exif(edited, "-Title"), "Kept title\n");
      }
    }
  }
}

TEST_F(MetadataWindow, AFileTheEngineCannotReadShowsWhyAndWritesNothing) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TempDir here;
    const std::filesystem::path broken = here / "broken.jpg";
    std::ofstream(broken, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 this is not really a JPEG");
    launch(dark);
    const DesktopWindow window = drop({broken}, "tool.image.edit_metadata", "Metadata · broken.jpg");
    shoot(*desktop, window, "metadata-read-failed", dark, "Couldn't read this file's metadata.");
    desktop->focus(window);
    key(kTab);
    key(kReturn);
    EXPECT_TRUE(wait_closed(*desktop)) << "Tab reaches Close and Enter closes";
    stop();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here.path()), std::filesystem::directory_iterator()), 1)
        << "nothing written";
  }
}

}  // namespace
}  // namespace quorvanta::testing
