// Images to text through the built quorvanta with Debian's tesseract, as a
// user runs it: pages drawn with cairo, encoded with our encoders (JPEG XL
// with cjxl), compared with what a bare tesseract run reads from them.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/error/utf8.h"
#include "core/imaging/pixel_image.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/ocr/drawn_page.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::run_cli;

const fs::path kTesseract = "/usr/bin/tesseract";
const fs::path kTessdata = "/usr/share/tesseract-ocr/5/tessdata";
const fs::path kChineseFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Splits on any run of whitespace, so two texts compare equal when their words match, whatever
// their line breaks and spacing.
std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Sorted because directory_iterator gives no fixed order, and two listings are compared with ==.
// It holds names alone, so a file whose contents changed still looks the same.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Writes a drawn page as `path` in the format of its extension.
void write_page(const fs::path& path, const ocr::testing::DrawnPage& page) {
  core::PixelImage rgba{core::PixelLayout::Rgba8, page.image.width, page.image.height, page.image.pixels};
  const core::PixelImage rgb = core::convert_layout(rgba, core::PixelLayout::Rgb8);
  const std::string format = path.extension().string().substr(1);
  if (format == "jxl" || format == "heic") {
    // The helper PNG carries the target format in its name, for example "scan-for-jxl.png". A
    // plain "scan.png" would overwrite and then delete the page the test keeps in the same folder.
    const fs::path png = path.parent_path() / (path.stem().string() + "-for-" + format + ".png");
    testing::write_image(png, rgb, "png");
    // The two encoders order their arguments differently: cjxl takes the input and then the
    // output, heif-enc takes "-o output" before the input. That is why `path` is added at the
    // front for HEIC and at the end for JPEG XL.
    const std::string encode = format == "jxl" ? "cjxl -q 100 " : "heif-enc -q 90 -o " + quoted(path) + " ";
    ASSERT_TRUE(shell(encode + quoted(png) + (format == "jxl" ? " " + quoted(path) : "") + " >/dev/null 2>&1"));
    fs::remove(png);
    return;
  }
  testing::write_image(path, rgb, format);
}

class OcrTextCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTesseract) || !fs::is_directory(kTessdata)) {
      GTEST_SKIP() << "tesseract and its language packs are not installed";
    }
    fs::create_directories(tmp);
    fs::create_directories(work);
  }
  // Checks the temporary folder after each test, so a test that runs quorvanta needs no check of
  // its own for leftover temporary files.
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(tmp)) {
      ADD_FAILURE() << "left in TMPDIR: " << entry.path().filename();
    }
  }

  // Runs quorvanta in the work folder with its own TMPDIR, no OCR variables
  // (tesseract found on PATH) unless `env` sets them.
  testing::CliRun quorvanta(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
    // The defaults go in front and the caller's entries follow. In the "missing pack" case the
    // list thus holds the bare name QUORVANTA_TESSDATA first and its assignment later.
    env.insert(env.begin(), {"TMPDIR=" + tmp.string(), "QUORVANTA_TESSERACT", "QUORVANTA_TESSDATA",
                             "QUORVANTA_OCR_HELPER"});
    return run_cli(args, work, env);
  }

  // Every failure leaves the folder as it was.
  void expect_nothing_left(const std::vector<std::string>& before) const {
    EXPECT_EQ(listing(work), before);
  }

  // `dir` has to stay declared before `tmp` and `work`: members are initialized in declaration
  // order, and both paths are built from it.
  testing::TempDir dir;
  fs::path tmp = dir.path() / "tmp";
  fs::path work = dir.path() / "work";
};

TEST_F(OcrTextCliTest, EveryImageFormatBecomesTheWordsBareTesseractReads) {
  const auto page = ocr::testing::draw_page(
      1400, 420, {{"Quorvanta", "reads", "printed", "words"}, {"from", "scanned", "pages", "2026"}}, 56);
  write_page(work / "scan.png", page);
  const auto bare = shell(quoted(kTesseract) + " " + quoted(work / "scan.png") + " stdout 2>/dev/null");
  ASSERT_TRUE(bare.has_value());
  const std::vector<std::string> expected = words_of(*bare);
  // The bare run is also held to the drawn words. Without this, a page that tesseract misreads
  // would still pass below, since quorvanta would be compared with the same misreading.
  EXPECT_EQ(expected, (std::vector<std::string>{"Quorvanta", "reads", "printed", "words", "from", "scanned", "pages",
                                                "2026"}));

  for (const std::string ext : {"png", "jpg", "webp", "tiff", "bmp", "jxl", "heic"}) {
    const fs::path source = work / ("scan." + ext);
    if (ext != "png") write_page(source, page);
    // Bytes and modification time are taken after the page is written and before the run, so the
    // later comparison shows whether the conversion touched its source.
    const auto source_bytes = testing::file_bytes(source);
    const auto source_time = fs::last_write_time(source);

    const auto ran = quorvanta({"convert", source.filename(), "--to", "txt", "--json"});
    ASSERT_EQ(ran.exit_code, 0) << ext << ": " << ran.err << ran.out;
    // The second search starts at `first`, so the warning must come after the recognition note. If
    // the first note is missing, `first` is npos and the second search fails as well.
    const size_t first = ran.out.find("\"Recognized text on 1 page (Tesseract)\"");
    EXPECT_NE(first, std::string::npos) << ext << ": " << ran.out;
    EXPECT_NE(ran.out.find("\"Recognized text can contain mistakes.\"", first), std::string::npos) << ext;

    const std::string text = testing::read_file(work / "scan.txt");
    EXPECT_EQ(words_of(text), expected) << ext << ": " << text;
    EXPECT_TRUE(core::is_valid_utf8(text)) << ext;
    // iconv exits with an error on invalid UTF-8, which gives a second opinion independent of the
    // project's own is_valid_utf8.
    EXPECT_TRUE(shell("iconv -f UTF-8 -t UTF-8 " + quoted(work / "scan.txt") + " >/dev/null")) << ext;
    EXPECT_EQ(testing::file_bytes(source), source_bytes) << ext;
    EXPECT_EQ(fs::last_write_time(source), source_time) << ext;
    // All seven sources share the stem "scan" and so the output name "scan.txt". Removing it makes
    // sure the next format is judged by its own text and not by one left from the round before.
    fs::remove(work / "scan.txt");
    if (ext != "png") fs::remove(source);
  }
}

TEST_F(OcrTextCliTest, ChineseWordsJoinWithoutSpaces) {
  if (!fs::exists(kChineseFont)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
  const auto page = ocr::testing::draw_page(1400, 300, {{"我们识别中文文字"}}, 72, kChineseFont);
  write_page(work / "page.png", page);
  const auto ran = quorvanta({"run", "convert.png.txt", "--param", "language=chi_sim", "page.png"});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const std::string text = testing::read_file(work / "page.txt");
  // Four characters from the middle of the eight drawn are required, so a misread first or last
  // character does not fail the test. The absence of spaces is checked over the whole text.
  EXPECT_NE(text.find("识别中文"), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
}

TEST_F(OcrTextCliTest, FailuresExplainThemselvesAndLeaveNothingBehind) {
  write_page(work / "scan.png", ocr::testing::draw_page(900, 240, {{"Plain", "words"}}, 56));
  write_page(work / "blank.png", ocr::testing::draw_page(600, 300, {}, 56));
  // A pack folder with English alone makes Russian missing whatever the machine has installed. It
  // is a separate temporary folder, so it does not show up in the listing of `work`.
  testing::TempDir only_english;
  fs::copy_file(kTessdata / "eng.traineddata", only_english.path() / "eng.traineddata");
  // The file begins with the eight-byte PNG signature and continues with plain text, so it looks
  // like a PNG at its start but holds no picture. The unnamed stream closes at the end of the
  // statement, before the listing is taken.
  std::ofstream(work / "broken.png") << "\x89PNG\r\n\x1a\n not really a picture";
  const auto before = listing(work);

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string message;
  };
  // Failures of a job that could start exit with 1, while a missing tesseract exits with 3. For
  // that case PATH points at the test's own folder, which holds just "tmp" and "work".
  const Case cases[] = {
      {"missing pack", {"run", "convert.png.txt", "--param", "language=rus", "scan.png"},
       {"QUORVANTA_TESSDATA=" + only_english.path().string()}, 1,
       "Recognizing Russian needs the extra language pack, which isn't included in this build"},
      {"no text", {"convert", "blank.png", "--to", "txt"}, {}, 1, "No text found in this image"},
      {"broken picture", {"convert", "broken.png", "--to", "txt"}, {}, 1, "broken.png"},
      {"no tesseract", {"convert", "--to", "txt", "scan.png"}, {"PATH=" + dir.path().string()}, 3,
       "Text recognition isn't included in this build"},
  };
  for (const Case& c : cases) {
    const auto source_bytes = testing::file_bytes(work / "scan.png");
    const auto ran = quorvanta(c.args, c.env);
    EXPECT_EQ(ran.exit_code, c.exit_code) << c.name << ": " << ran.err;
    // Both streams are searched together, so the test fixes the wording of the message but not the
    // stream it is printed on.
    EXPECT_NE((ran.out + ran.err).find(c.message), std::string::npos) << c.name << ": " << ran.err << ran.out;
    expect_nothing_left(before);
    EXPECT_EQ(testing::file_bytes(work / "scan.png"), source_bytes) << c.name;
  }
}

TEST_F(OcrTextCliTest, ListsWhatItServesWithAndWithoutTesseract) {
  const auto available = quorvanta({"operations", "--available"});
  ASSERT_EQ(available.exit_code, 0) << available.err;
  for (const char* id : {"convert.jpg.txt", "convert.png.txt", "convert.webp.txt", "convert.jxl.txt",
                         "convert.heic.txt", "convert.tiff.txt", "convert.bmp.txt"}) {
    EXPECT_NE(available.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
  const auto engines = quorvanta({"engines"});
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  // The count of 7 matches the seven ids checked above. Adding or removing an image format for
  // this engine means changing both lists here and this number.
  EXPECT_NE(engines.out.find("ocr-text\timage_tools\tTesseract 5 (Apache-2.0)\t7 operations available"),
            std::string::npos)
      << engines.out;

  // Listing engines still exits with 0 when tesseract is not found; the reason appears on the line
  // of each operation instead. Converting in the same situation exits with 3.
  const auto without = quorvanta({"engines"}, {"PATH=" + dir.path().string()});
  ASSERT_EQ(without.exit_code, 0) << without.err;
  for (const char* id : {"convert.jpg.txt", "convert.png.txt", "convert.webp.txt", "convert.jxl.txt",
                         "convert.heic.txt", "convert.tiff.txt", "convert.bmp.txt"}) {
    EXPECT_NE(without.out.find(std::string(id) + ": unavailable: Text recognition isn't included in this build\n"),
              std::string::npos)
        << id;
  }
}

}  // namespace
}  // namespace quorvanta
