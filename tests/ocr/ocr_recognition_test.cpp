// Page recognition: the checks before any work, the backend choice, the
// tesseract command line and environment, the page budget, cancellation and
// the helper route — against stand-in scripts.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <png.h>

#include "core/output/staging.h"
#include "ocr/ocr_helper.h"
#include "ocr/ocr_recognition.h"
#include "ocr/tesseract_runner.h"
#include "tests/ocr/ocr_fixture.h"

namespace quorvanta::ocr {
namespace {

using testing::ScopedTmpdir;
using testing::white_page;
using testing::write_script;

// Runs page recognition from a hand-built probe report through to the finished page, with small
// shell scripts playing tesseract and the helper. The fixture turns a script into a report, a test
// calls recognize_ocr_page with a page, a request and a job context, and the checks then read the
// returned page plus whatever the script left on disk: arguments, environment, process id or a
// copy of its input. The helper tests derive from the same fixture and add a helper command and
// its canned JSON answer. Several scripts append to or reuse files between runs, so tests clear or
// rewrite those files before the next call.
class OcrRecognitionTest : public ::testing::Test {
 protected:
  ~OcrRecognitionTest() override {
    // The destructor body runs after each test of this fixture and of the derived one, while `tmp`
    // still exists, since members are destroyed after the body. EXPECT is needed here because a
    // fatal assertion returns early, which googletest does not allow in a destructor.
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-page-").empty()) << "page folders are removed on every path";
  }

  // A report as the probe leaves it after tesseract passed, with verified
  // models for `codes` (empty files: the runner only names their folder).
  OcrProbeReport report_for(const std::filesystem::path& program, std::vector<std::string> codes = {"eng", "rus"}) {
    OcrProbeReport report;
    report.config.tesseract_program = program;
    auto folder = core::create_private_temp_folder(nullptr, "quorvanta-ocr-models-");
    // ASSERT expands to a bare return and so cannot be used in a function that returns a value. A
    // failed creation is recorded here, and the dereference below still relies on success.
    EXPECT_TRUE(folder);
    // The folder moves into the report, which holds it from here on, so `folder` must not be used
    // again. The codes are copied, because `codes` is needed once more for the tesseract info.
    report.models.emplace(PreparedOcrModels{std::move(*folder), {codes.begin(), codes.end()}});
    // The limits are 60 seconds and 4194304 bytes of output. The "too-much" case further down
    // prints one byte more than this, so the two numbers must change together.
    auto command = core::validate_command(program.native(), tesseract_command_spec(std::chrono::seconds(60), 4194304));
    EXPECT_TRUE(command);
    report.tesseract_command = *command;
    report.tesseract = TesseractInfo{codes, TesseractBackend{"tesseract 5.3.0"}};
    return report;
  }

  // The script prints the table from a file, so tabs and quotes in it need no shell escaping.
  // `name` picks both the script and its .out file, so two scripts alive in one test need
  // different names.
  std::filesystem::path printing(std::string_view name, const std::string& tsv) {
    const auto data = dir.write(std::string(name) + ".out", tsv);
    return write_script(dir.path(), name, "cat '" + data.native() + "'\n");
  }

  // Page folders appear under this directory, as the recorded PNG path shows, while scripts and
  // their data live in `dir`. Keeping them apart lets the folder check look at `tmp` alone.
  ScopedTmpdir tmp;
  quorvanta::testing::TempDir dir;
};

TEST_F(OcrRecognitionTest, RecordsExactArgumentsAndEnvironment) {
  const auto args = dir / "args";
  const auto env = dir / "env";
  const auto tsv = dir.write("tsv", testing::one_word_tsv());
  // Each argument goes on a line of its own, so an argument holding a space would still count as
  // one. /proc/$$/environ holds the environment the shell was started with, NUL-separated, so
  // variables the shell sets for itself do not show up.
  const auto program = write_script(dir.path(), "recording",
                                    "for a in \"$@\"; do echo \"$a\"; done >> '" + args.native() + "'\n" +
                                        "tr '\\0' '\\n' < /proc/$$/environ > '" + env.native() + "'\ncat '" + tsv.native() + "'\n");
  const OcrProbeReport report = report_for(program);
  struct Case {
    std::uint8_t layout;
    std::vector<std::string> languages;
    std::string psm;
    std::string joined;
  };
  // Layout 0 must become page segmentation mode 3, layout 1 mode 11 and layout 2 mode 6. Languages
  // are joined with "+" in the order requested.
  for (const Case& c : {Case{0, {"eng"}, "3", "eng"}, Case{1, {"eng", "rus"}, "11", "eng+rus"},
                        Case{2, {"rus"}, "6", "rus"}}) {
    // The script appends to this file, so lines left from the previous case would break the exact
    // comparison below.
    std::filesystem::remove(args);
    core::JobContext context = testing::test_context();
    const OcrPage page = recognize_ocr_page(report, white_page(64, 48, 200), OcrRequest{c.languages, false, c.layout},
                                            context);
    EXPECT_EQ(page.outcome, OcrOutcome::complete);
    EXPECT_EQ(page.backend, BackendIdentity{TesseractBackend{"tesseract 5.3.0"}});
    ASSERT_EQ(page.blocks.size(), 1U);
    EXPECT_EQ(page.blocks[0].lines[0].text, "Hello");
    EXPECT_EQ(page.requested_languages, c.languages);

    const std::string recorded = quorvanta::testing::read_file(args);
    // The page folder's name differs from run to run, so the path is taken from the first recorded
    // line, checked by its two ends, and reused to build the expected text.
    const std::string png_line = recorded.substr(0, recorded.find('\n'));
    EXPECT_TRUE(png_line.starts_with((tmp.path() / "quorvanta-ocr-page-").native())) << png_line;
    EXPECT_TRUE(png_line.ends_with("/page.png"));
    // The whole argument list is compared, order included, so an added, dropped or moved option
    // fails here. The 200 is the dpi given to white_page above.
    const std::string wanted = png_line + "\nstdout\n--tessdata-dir\n" + report.models->directory.path().native() +
                               "\n-l\n" + c.joined + "\n--oem\n1\n--psm\n" + c.psm +
                               "\n--dpi\n200\n-c\ntessedit_create_tsv=1\ntsv\n";
    EXPECT_EQ(recorded, wanted);
  }
  std::string environment = quorvanta::testing::read_file(env);
  // Comparing the full text means a variable inherited from the test process would fail the test.
  // The script overwrites this file on each run, so what is checked is the last case.
  EXPECT_EQ(environment, "OMP_THREAD_LIMIT=1\nPATH=/usr/bin:/bin\n");
}

// A page whose turn is asked for: the orientation model runs first on the
// page as given (page segmentation mode 0, "-l osd"), and a turn it finds
// with enough margin is applied before recognition, which reads the page
// upright and answers in the upright raster's pixels.
TEST_F(OcrRecognitionTest, ATurnFoundWithEnoughMarginIsUndoneBeforeRecognition) {
  const auto log = dir / "runs";
  const auto pages = dir / "pages";
  std::filesystem::create_directory(pages);
  // One word, within the page whichever way it stands.
  std::string table = testing::one_word_tsv();
  // A 40 x 40 box fits both the 64 x 48 page and the turned 48 x 64 one, where a width of 64 would
  // stick out. Both strings are 7 bytes long; if the text were not found, replace would throw and
  // the test would fail.
  table.replace(table.find("\t64\t48\t"), 7, "\t40\t40\t");
  const auto tsv = dir.write("tsv", table);
  const auto osd = dir / "osd";
  // Every call is logged first. An orientation call is known by "--psm 0" and answers from the osd
  // file; any other call copies its input PNG, as the page folder is removed afterwards. The copy
  // is named after the number of logged calls, so recognition leaves 2.png when orientation ran
  // before it and 1.png when it did not.
  const auto program = write_script(
      dir.path(), "turning",
      "echo \"$*\" >> '" + log.native() + "'\n" + "case \"$*\" in *'--psm 0'*) cat '" + osd.native() +
          "'; exit 0;; esac\n" + "cp \"$1\" '" + pages.native() + "'/\"$(wc -l < '" + log.native() +
          "' | tr -d ' ')\".png\n" + "cat '" + tsv.native() + "'\n");
  OcrProbeReport report = report_for(program);
  report.models->orientation = true;
  // A 64 x 48 page, left half black: turned 90 degrees it is 48 x 64, top half black.
  OcrPageImage page_image = white_page(64, 48, 200);
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      // Pixels take four bytes, and the loop stops before the fourth so that alpha stays opaque.
      // For y = 0 and x = 31 it clears bytes 124 to 126 and leaves 127.
      for (std::size_t c = 0; c < 3; ++c) page_image.pixels[(std::size_t{y} * 64 + x) * 4 + c] = 0;
    }
  }
  struct Case {
    std::string osd;
    bool find_turn;
    std::uint16_t turn;
    std::uint32_t width, height;
  };
  // 12.5 is enough margin, so the page turns and its sides swap. 6.9 is too little, so orientation
  // runs but the page stays as given. The last answer would be convincing, but the request does
  // not ask for a turn and the model must not run.
  for (const Case& c : {Case{"Rotate: 90\nOrientation confidence: 12.5\n", true, 90, 48, 64},
                        Case{"Rotate: 180\nOrientation confidence: 6.9\n", true, 0, 64, 48},
                        Case{"Rotate: 270\nOrientation confidence: 30\n", false, 0, 64, 48}}) {
    SCOPED_TRACE(c.osd);
    // The line count of the log names the page copies, so a log kept from the previous case would
    // shift the numbers.
    std::filesystem::remove(log);
    std::filesystem::remove_all(pages);
    std::filesystem::create_directory(pages);
    dir.write("osd", c.osd);
    OcrRequest request{{"eng"}, false, 0};
    request.find_turn = c.find_turn;
    core::JobContext context = testing::test_context();
    const OcrPage page = recognize_ocr_page(report, page_image, request, context);
    EXPECT_EQ(page.outcome, OcrOutcome::complete) << (page.warnings.empty() ? "" : page.warnings.back());
    EXPECT_EQ(page.turn, c.turn);
    EXPECT_EQ(page.raster_width, c.width);
    EXPECT_EQ(page.raster_height, c.height);
    const std::string runs = quorvanta::testing::read_file(log);
    EXPECT_EQ(runs.find("-l osd --psm 0 --dpi 200") != std::string::npos, c.find_turn) << runs;
    // What recognition read.
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    const auto recognised = pages / (c.find_turn ? "2.png" : "1.png");
    ASSERT_TRUE(png_image_begin_read_from_file(&read, recognised.c_str())) << recognised;
    // The format is left as libpng found it in the file. This opaque black and white page was
    // written as grey, so the buffer has one byte per pixel and can be indexed directly by column.
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, grey.data(), 0, nullptr));
    ASSERT_EQ(read.width, c.width);
    ASSERT_EQ(read.height, c.height);
    EXPECT_EQ(grey.front(), 0) << "the black half at the top left either way";
    EXPECT_EQ(grey.back(), 255);
    // The top right pixel tells the two states apart: column 63 of the untouched page is white,
    // column 47 of the turned one is black. A turn the other way would put the black half at the
    // bottom and already fail the check of the first pixel.
    EXPECT_EQ(grey[c.width - 1], c.turn == 90 ? 0 : 255) << "turned, the black half is the top one";
  }
}

// The turn comes from the "Rotate" line, not from "Orientation in degrees": the first case has 90
// there and yields 270. A confidence of 7.00 is accepted and 6.99 is not. A missing line, an angle
// such as 45 or trailing characters all give 0, which is also the answer for a page that already
// stands upright.
TEST(PageTurn, TheRotationTesseractAsksForWithEnoughMargin) {
  struct Case {
    std::string_view output;
    std::uint16_t turn;
  };
  for (const Case& c : {
           Case{"Page number: 0\nOrientation in degrees: 90\nRotate: 270\nOrientation confidence: 20.68\n"
                "Script: Latin\nScript confidence: 10.83\n",
                270},
           Case{"Rotate: 180\r\nOrientation confidence: 7.00\r\n", 180},
           Case{"Rotate: 90\nOrientation confidence: 6.99\n", 0},
           Case{"Rotate: 0\nOrientation confidence: 22.53\n", 0},
           Case{"Rotate: 45\nOrientation confidence: 22.53\n", 0},
           Case{"Rotate: 90\n", 0},
           Case{"Orientation confidence: 22.53\n", 0},
           Case{"Rotate: 90x\nOrientation confidence: 22.53\n", 0},
           Case{"", 0},
       }) {
    EXPECT_EQ(page_turn_from_output(c.output), c.turn) << c.output;
  }
}

// The page reaches tesseract unchanged: grey stays one grey channel, RGBA
// stays RGBA, every sample as given (noise and edges, where row filtering
// and compression would show a fault).
TEST_F(OcrRecognitionTest, ThePagePngHoldsThePixelsExactly) {
  struct Case {
    OcrPixelForm form;
    std::uint32_t channels;
    png_uint_32 png_format;
  };
  for (const Case& c : {Case{OcrPixelForm::gray8, 1, PNG_FORMAT_GRAY}, Case{OcrPixelForm::rgba8, 4, PNG_FORMAT_RGBA},
                        Case{OcrPixelForm::rgba8_with_icc, 4, PNG_FORMAT_RGBA}}) {
    OcrPageImage image;
    image.form = c.form;
    image.width = 97;
    image.height = 41;
    image.dpi = 300;
    // The profile bytes are set for all three forms and are mere filler; the write must succeed
    // and keep the samples whatever they hold.
    image.icc_profile.assign(16, 1);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height * c.channels; ++i) {
      // A fixed seed makes the noise the same on every run, and unsigned arithmetic wraps by
      // definition, so the overflow is harmless.
      state = state * 1103515245 + 12345;
      // Every seventh byte is noise and the rest alternate between 0xff and 0x00 in bands of 300
      // bytes: byte 299 is 0xff, byte 300 is 0x00. Since 300 is no multiple of the row length, the
      // edges fall at different columns.
      image.pixels.push_back(i % 7 == 0 ? static_cast<std::uint8_t>(state >> 24) : (i / 300) % 2 ? 0x00 : 0xff);
    }
    const std::vector<std::uint8_t> given = image.pixels;
    const auto png = dir / "page.png";
    // The writer refuses an existing file, so the PNG of the previous case has to go first.
    std::filesystem::remove(png);
    ASSERT_TRUE(write_ocr_page_png(png, image, false, std::chrono::seconds(10)));
    EXPECT_EQ(image.pixels, given) << "the pixels stay with the caller";
    OcrPageImage white = white_page(2, 2, 72);
    EXPECT_FALSE(write_ocr_page_png(png, white, false, std::chrono::seconds(10)))
        << "an existing file is never replaced";

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, png.c_str()));
    EXPECT_EQ(read.format, c.png_format);
    // These sizes also show that the refused write of the 2 x 2 page left the first file
    // untouched.
    EXPECT_EQ(read.width, 97U);
    EXPECT_EQ(read.height, 41U);
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(decoded, given);
  }
}

// For tesseract an RGBA page of opaque grey pixels is written as grey with
// the same values; one coloured or one translucent pixel anywhere (here in
// the last row) keeps it RGBA, and the helper route always gets RGBA.
TEST_F(OcrRecognitionTest, AnOpaqueGreyPageGoesToTesseractAsGrey) {
  constexpr std::uint32_t kWidth = 53;
  constexpr std::uint32_t kHeight = 29;
  struct Case {
    const char* name;
    std::size_t changed_byte;  // byte given another value, or npos
    bool helper_route;
    png_uint_32 png_format;
  };
  // Byte offset of the last pixel: (53 * 29 - 1) * 4 = 6144. Adding 1, 2 or 3 reaches its green,
  // blue or alpha byte, so a scan that stops early would miss the change.
  const std::size_t last_pixel = (std::size_t{kWidth} * kHeight - 1) * 4;
  for (const Case& c : {Case{"opaque grey", std::string::npos, false, PNG_FORMAT_GRAY},
                        Case{"green differs", last_pixel + 1, false, PNG_FORMAT_RGBA},
                        Case{"blue differs", last_pixel + 2, false, PNG_FORMAT_RGBA},
                        Case{"translucent", last_pixel + 3, false, PNG_FORMAT_RGBA},
                        Case{"helper route", std::string::npos, true, PNG_FORMAT_RGBA}}) {
    SCOPED_TRACE(c.name);
    OcrPageImage image;
    image.form = OcrPixelForm::rgba8;
    image.width = kWidth;
    image.height = kHeight;
    image.dpi = 300;
    std::vector<std::uint8_t> grey;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
      // 37 shares no factor with 256, so the values run through all 256 grey levels before
      // repeating; pixel 7 gets 259 % 256 = 3.
      const auto value = static_cast<std::uint8_t>(i * 37 % 256);
      grey.push_back(value);
      image.pixels.insert(image.pixels.end(), {value, value, value, 0xff});
    }
    // Flipping the lowest bit is the smallest possible change: the last pixel has value 0, so
    // green or blue becomes 1, and alpha goes from 0xff to 0xfe.
    if (c.changed_byte != std::string::npos) image.pixels[c.changed_byte] ^= 0x01;
    const std::vector<std::uint8_t> given = image.pixels;
    const auto png = dir / "page.png";
    std::filesystem::remove(png);
    ASSERT_TRUE(write_ocr_page_png(png, image, c.helper_route, std::chrono::seconds(10)));

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, png.c_str()));
    EXPECT_EQ(read.format, c.png_format);
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(decoded, c.png_format == PNG_FORMAT_GRAY ? grey : given);
    // In the grey case the caller's buffer is rewritten in place, from 6148 bytes down to 1537.
    // Code that uses the image after the write must not assume four bytes per pixel.
    EXPECT_EQ(image.pixels, decoded) << "the caller keeps the pixels as written";
  }
}

TEST_F(OcrRecognitionTest, ChecksBeforeAnyWork) {
  // The script prints a table header and no rows, so a page that passes the checks ends as
  // no_text_detected. Any other outcome below means the page was turned away.
  const OcrProbeReport report = report_for(printing("header", "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num"
                                                              "\tleft\ttop\twidth\theight\tconf\ttext\n"));
  const auto page = [](std::uint32_t width, std::uint32_t height, std::uint32_t dpi) {
    OcrPageImage image;
    image.form = OcrPixelForm::gray8;
    image.pixels.assign(std::size_t{width} * height, 0xff);
    image.width = width;
    image.height = height;
    image.dpi = dpi;
    return image;
  };
  OcrPageImage short_buffer = white_page(10, 10);
  // A 10 x 10 RGBA page needs 400 bytes; this one has 399.
  short_buffer.pixels.pop_back();
  // No pixels are given, yet resource_limit is expected and not invalid_input, so the size has to
  // be checked before the buffer length.
  OcrPageImage oversized;
  oversized.width = 5001;
  oversized.height = 5000;
  oversized.dpi = 300;
  const std::vector<std::string> fifteen(15, "eng");
  struct Case {
    std::string name;
    OcrPageImage image;
    std::vector<std::string> languages;
    OcrOutcome outcome;
  };
  // The accepted dpi range is 1 to 2400, both ends included. The 17-byte code must count as
  // invalid input and not as a missing model, so codes are checked before models are looked up. In
  // the last case one unverified language is enough to refuse the request, although "eng" is
  // there.
  const Case cases[] = {
      {"5000 x 5000", page(5000, 5000, 300), {"eng"}, OcrOutcome::no_text_detected},
      {"5001 x 5000", oversized, {"eng"}, OcrOutcome::resource_limit},
      {"dpi 0", page(10, 10, 0), {"eng"}, OcrOutcome::invalid_input},
      {"dpi 1", page(10, 10, 1), {"eng"}, OcrOutcome::no_text_detected},
      {"dpi 2400", page(10, 10, 2400), {"eng"}, OcrOutcome::no_text_detected},
      {"dpi 2401", page(10, 10, 2401), {"eng"}, OcrOutcome::invalid_input},
      {"empty", page(0, 10, 300), {"eng"}, OcrOutcome::invalid_input},
      {"no language", page(10, 10, 300), {}, OcrOutcome::invalid_input},
      {"15 languages", page(10, 10, 300), fifteen, OcrOutcome::invalid_input},
      {"17-byte code", page(10, 10, 300), {std::string(17, 'e')}, OcrOutcome::invalid_input},
      {"short buffer", short_buffer, {"eng"}, OcrOutcome::invalid_input},
      {"missing model", page(10, 10, 300), {"eng", "jpn"}, OcrOutcome::missing_language_pack},
  };
  for (const Case& c : cases) {
    core::JobContext context = testing::test_context();
    const OcrPage result = recognize_ocr_page(report, c.image, OcrRequest{c.languages, false, 0}, context);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    // The page size is filled in for refused pages too, so callers can rely on it whatever the
    // outcome.
    EXPECT_EQ(result.raster_width, c.image.width) << c.name;
  }
  core::JobContext cancelled = testing::test_context();
  core::request_cancel(cancelled.cancel);
  EXPECT_EQ(recognize_ocr_page(report, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, cancelled).outcome,
            OcrOutcome::cancelled);
}

TEST_F(OcrRecognitionTest, BackendChoiceWithoutTesseract) {
  // A program is configured but the report has no validated command, which means the probe failed.
  // That gives initialization_failure and passes the probe's diagnostics on as warnings, unlike
  // the empty report below, which counts as a missing language pack.
  OcrProbeReport configured;
  configured.config.tesseract_program = "/nonexistent/tesseract";
  configured.diagnostics = {"probe failed"};
  core::JobContext context = testing::test_context();
  const OcrPage failed = recognize_ocr_page(configured, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(failed.outcome, OcrOutcome::initialization_failure);
  EXPECT_EQ(failed.warnings, std::vector<std::string>{"probe failed"});

  const OcrProbeReport nothing;
  EXPECT_EQ(recognize_ocr_page(nothing, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context).outcome,
            OcrOutcome::missing_language_pack);

  // Here tesseract itself passed, but no model was verified, so the outcome is about languages and
  // not about initialization.
  OcrProbeReport no_languages = report_for(printing("x", ""), {});
  EXPECT_EQ(recognize_ocr_page(no_languages, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context).outcome,
            OcrOutcome::missing_language_pack);
  EXPECT_TRUE(missing_language_model({"eng"}, nothing));
  EXPECT_FALSE(missing_language_model({}, nothing));
}

TEST_F(OcrRecognitionTest, TesseractFailuresBecomeOutcomes) {
  std::string invalid_utf8 = testing::one_word_tsv();
  invalid_utf8.back() = '\xff';
  struct Case {
    std::string name;
    std::string body;
    OcrOutcome outcome;
    std::string warning;  // substring of the last warning; empty when none is added
  };
  // "Row 0" stands for text that is not valid UTF-8, found before any row is read (\377 is byte
  // 0xff), and row 1 is the header. Output of 4194305 bytes is one over the limit set in
  // report_for and ends as resource_limit without a warning.
  const Case cases[] = {
      {"exit", "echo oops >&2\nexit 3\n", OcrOutcome::engine_failure, "oops"},
      {"utf8", "printf 'level\\tx\\377\\n'\n", OcrOutcome::engine_failure, "parse OCR TSV: invalid row 0"},
      {"bad-header", "echo level\n", OcrOutcome::engine_failure, "parse OCR TSV: invalid row 1"},
      {"too-much", "head -c 4194305 /dev/zero\n", OcrOutcome::resource_limit, ""},
  };
  for (const Case& c : cases) {
    const auto program = write_script(dir.path(), c.name, c.body);
    const OcrProbeReport report = report_for(program);
    core::JobContext context = testing::test_context();
    const OcrPage page = recognize_ocr_page(report, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context);
    EXPECT_EQ(page.outcome, c.outcome) << c.name;
    EXPECT_TRUE(page.blocks.empty());
    if (c.warning.empty()) {
      EXPECT_TRUE(page.warnings.empty()) << c.name;
      continue;
    }
    // A fatal check, because the lines below index the first warning.
    ASSERT_EQ(page.warnings.size(), 1U) << c.name;
    EXPECT_NE(page.warnings[0].find(c.warning), std::string::npos) << page.warnings[0];
    // Parser messages are compared in full, including the program path in front. For the failed
    // exit it is enough that the script's stderr text shows up somewhere.
    if (c.warning.starts_with("parse")) {
      EXPECT_EQ(page.warnings[0], "parse OCR output from '" + program.native() + "': " + c.warning);
    }
  }
}

// A clock that stands still at its start for the first reading and then
// stands `later` after it.
core::MonotonicClock stepping_clock(std::chrono::nanoseconds later) {
  // The counter sits behind a shared pointer so that copies of the clock count together; with a
  // counter per copy, each copy would begin again at the start time.
  auto readings = std::make_shared<int>(0);
  const auto start = std::chrono::steady_clock::now();
  return [readings, start, later] { return (*readings)++ == 0 ? start : start + later; };
}

TEST_F(OcrRecognitionTest, PageBudgetLimitsTheTesseractRun) {
  const auto ran = dir / "ran";
  const auto tsv = dir.write("tsv", testing::one_word_tsv());
  // The sleep of 1.6 real seconds lies between the two budgets tried here: well under 60 seconds
  // and clearly over 1 second.
  const auto program =
      write_script(dir.path(), "slow", "echo ran > '" + ran.native() + "'\nsleep 1.6\ncat '" + tsv.native() + "'\n");
  const OcrProbeReport report = report_for(program);

  core::JobContext fresh = testing::test_context(stepping_clock(std::chrono::seconds(0)));
  EXPECT_EQ(recognize_ocr_page(report, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, fresh).outcome,
            OcrOutcome::complete);

  // The second reading says 59 of the 60 seconds are gone, so tesseract gets 1 second and is
  // stopped during its sleep.
  core::JobContext late = testing::test_context(stepping_clock(std::chrono::seconds(59)));
  const OcrPage timed_out = recognize_ocr_page(report, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, late);
  EXPECT_EQ(timed_out.outcome, OcrOutcome::engine_failure);
  ASSERT_EQ(timed_out.warnings.size(), 1U);
  EXPECT_NE(timed_out.warnings[0].find("Timeout"), std::string::npos) << timed_out.warnings[0];

  // The two earlier runs created this marker, so it must be removed before its absence can prove
  // anything.
  std::filesystem::remove(ran);
  core::JobContext spent = testing::test_context(stepping_clock(std::chrono::seconds(60)));
  const OcrPage over = recognize_ocr_page(report, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, spent);
  EXPECT_EQ(over.outcome, OcrOutcome::engine_failure);
  EXPECT_EQ(over.warnings, std::vector<std::string>{"recognize OCR page: page deadline exceeded"});
  EXPECT_FALSE(std::filesystem::exists(ran)) << "tesseract is not started once the budget is spent";

  EXPECT_EQ(remaining_time(std::chrono::seconds(60), std::chrono::seconds(59)), std::chrono::seconds(1));
  // With nothing left there is no value at all, not a duration of zero, so a caller has to handle
  // the spent budget before it can start a process.
  EXPECT_FALSE(remaining_time(std::chrono::seconds(60), std::chrono::seconds(60)));
}

TEST_F(OcrRecognitionTest, CancellationStopsTesseractAndLeavesNoProcess) {
  const auto pid_file = dir / "pid";
  // exec replaces the shell with sleep under the same process id. Without it sleep would be a
  // child with another id, and the check at the end would look at the shell alone.
  const auto program = write_script(dir.path(), "hang", "echo $$ > '" + pid_file.native() + "'\nexec sleep 30\n");
  const OcrProbeReport report = report_for(program);
  core::JobContext context = testing::test_context();
  std::jthread canceller([&] {
    // The shell creates the file before echo fills it, so existence alone is not enough:
    // cancelling then could leave an empty file and no id to read.
    while (!std::filesystem::exists(pid_file) || quorvanta::testing::read_file(pid_file).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    core::request_cancel(context.cancel);
  });
  const OcrPage page = recognize_ocr_page(report, white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(page.outcome, OcrOutcome::cancelled);
  const pid_t child = std::stoi(quorvanta::testing::read_file(pid_file));
  // Signal 0 sends nothing and just tests whether the process exists. A killed child that has not
  // been waited for still counts as existing, so ESRCH shows that it was reaped as well.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The helper route: a report that carries a helper command and its info.
class OcrHelperRouteTest : public OcrRecognitionTest {
 protected:
  OcrProbeReport helper_report(const std::string& answer, bool with_tesseract) {
    const auto answer_file = dir.write("answer.json", answer);
    // The script exits with 9 unless its first argument is --request-file, and keeps a copy of the
    // request for the tests to read.
    const auto program = write_script(dir.path(), "helper",
                                      "[ \"$1\" = --request-file ] || exit 9\ncp \"$2\" '" + (dir / "request").native() +
                                          "'\ncat '" + answer_file.native() + "'\n");
    // Without tesseract the report starts out empty, with no models and nothing to fall back to,
    // so the helper's own result or failure is what the caller sees.
    OcrProbeReport report =
        with_tesseract ? report_for(printing("tess", testing::one_word_tsv())) : OcrProbeReport{};
    auto command = core::validate_command(program.native(), tesseract_command_spec(std::chrono::seconds(10), 65536));
    EXPECT_TRUE(command);
    report.helper_command = *command;
    report.helper = HelperInfo{{"eng"}, VisionBackend{4}};
    return report;
  }

  // `corner_x` moves one corner of the block's box: 10 gives a proper square, 64.02 lies outside
  // the 64-pixel raster. Size, dpi, language and revision 4 match the page, the request and the
  // helper info used in the tests, because a mismatch is rejected.
  static std::string answer(double corner_x, std::string_view outcome = "complete") {
    return R"({"page_index":0,"raster_width":64,"raster_height":48,"dpi":300,"backend":{"name":"vision","revision":4},)"
           R"("requested_languages":["eng"],"blocks":[{"kind":"text","quad":[[0,0],[)" +
           std::to_string(corner_x) +
           R"(,0],[10,10],[0,10]],"lines":[{"text":"Hi","quad":[[0,0],[10,0],[10,10],[0,10]],"direction":"unknown",)"
           R"("confidence":{"raw":0.7,"scale":"vision_candidate_0_1"},"tokens":[]}]}],"warnings":["helper note"],"outcome":")" +
           std::string(outcome) + R"("})";
  }
};

TEST_F(OcrHelperRouteTest, AcceptedAnswerAndTheRequestFile) {
  const OcrProbeReport report = helper_report(answer(10), false);
  core::JobContext context = testing::test_context();
  const OcrPage page = recognize_ocr_page(report, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(page.outcome, OcrOutcome::complete);
  EXPECT_EQ(page.backend, BackendIdentity{VisionBackend{4}});
  EXPECT_EQ(page.blocks[0].lines[0].confidence->raw, 0.7);
  EXPECT_EQ(page.warnings, std::vector<std::string>{"helper note"});
  const std::string request = quorvanta::testing::read_file(dir / "request");
  EXPECT_TRUE(request.starts_with(R"({"operation":"recognize","version":2,"png_path":")" + tmp.path().native() +
                                  "/quorvanta-ocr-page-"))
      << request;
  // The languages appear twice: as requested ("eng") and as the tag the helper understands
  // ("en-US").
  EXPECT_TRUE(request.ends_with(R"(/page.png","page_index":0,"requested_languages":["eng"],"languages":["en-US"],)"
                                R"("recognition_level":"accurate","language_correction":true,"dpi":300})"))
      << request;
}

TEST_F(OcrHelperRouteTest, InvalidAnswerFallsBackToTesseract) {
  const OcrProbeReport report = helper_report(answer(64.02), true);
  core::JobContext context = testing::test_context();
  const OcrPage page = recognize_ocr_page(report, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(page.outcome, OcrOutcome::complete);
  EXPECT_EQ(page.backend, BackendIdentity{TesseractBackend{"tesseract 5.3.0"}});
  EXPECT_EQ(page.warnings, std::vector<std::string>{"Vision failed; fallback to Tesseract: validate OCR helper "
                                                    "result: invalid geometry, metadata or text budget"});

  // This rewrites the same script and answer file that `report` points to, so each report has to
  // be used before the next one is built.
  const OcrProbeReport alone = helper_report(answer(64.02), false);
  const OcrPage failed = recognize_ocr_page(alone, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(failed.outcome, OcrOutcome::engine_failure);
  EXPECT_EQ(failed.backend, BackendIdentity{VisionBackend{4}});
  EXPECT_EQ(failed.warnings,
            std::vector<std::string>{"validate OCR helper result: invalid geometry, metadata or text budget"});

  // The box is valid this time; what breaks the rule is a failure outcome that still carries
  // blocks. The helper's own note is dropped with the rejected answer, leaving the validation
  // message alone.
  const OcrProbeReport failing = helper_report(answer(10, "engine_failure"), false);
  const OcrPage joined = recognize_ocr_page(failing, white_page(64, 48), OcrRequest{{"eng"}, false, 0}, context);
  EXPECT_EQ(joined.outcome, OcrOutcome::engine_failure);
  EXPECT_EQ(joined.warnings, std::vector<std::string>{"validate OCR helper result: invalid geometry, metadata or text budget"})
      << "an engine_failure page with blocks breaks the invariant";
}

TEST_F(OcrHelperRouteTest, SupportAndValidationRules) {
  OcrProbeReport report;
  EXPECT_FALSE(helper_supports_request(report, OcrRequest{{}, false, 0}));
  // A helper that lists no languages can still take a request that names none. With languages,
  // each requested code must be listed, in any order and with matching case, and a request with
  // the flag set is refused.
  report.helper = HelperInfo{{}, VisionBackend{1}};
  EXPECT_TRUE(helper_supports_request(report, OcrRequest{{}, false, 0}));
  EXPECT_FALSE(helper_supports_request(report, OcrRequest{{"eng"}, false, 0}));
  report.helper->languages = {"eng", "rus"};
  EXPECT_TRUE(helper_supports_request(report, OcrRequest{{"rus", "eng"}, false, 0}));
  EXPECT_FALSE(helper_supports_request(report, OcrRequest{{"rus", "eng"}, true, 0}));
  EXPECT_FALSE(helper_supports_request(report, OcrRequest{{"ENG"}, false, 0}));

  // "xyz" has no tag for the helper, so it is left out of "languages" but stays in
  // "requested_languages". The quote in the path must come out escaped.
  auto serialized = serialize_helper_request(OcrHelperRequest{"/tmp/a\"b/page.png", 1, {"xyz", "chi_sim"}, 72});
  ASSERT_TRUE(serialized);
  EXPECT_EQ(*serialized, R"({"operation":"recognize","version":2,"png_path":"/tmp/a\"b/page.png","page_index":1,)"
                         R"("requested_languages":["xyz","chi_sim"],"languages":["zh-Hans"],)"
                         R"("recognition_level":"accurate","language_correction":true,"dpi":72})");
  EXPECT_FALSE(serialize_helper_request(OcrHelperRequest{"/tmp/\xff/page.png", 0, {"eng"}, 72}));

  // The page an answer is compared with. The copies below each spoil one field of a good answer,
  // so a rejection can be traced to that field.
  OcrPage skeleton;
  skeleton.raster_width = 64;
  skeleton.raster_height = 48;
  skeleton.dpi = 300;
  skeleton.requested_languages = {"eng"};
  auto parsed = parse_helper_result(answer(10));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(validate_helper_result(skeleton, *parsed));
  OcrPage wrong_scale = *parsed;
  wrong_scale.blocks[0].lines[0].confidence->scale = "tesseract_word_0_100";
  EXPECT_FALSE(validate_helper_result(skeleton, wrong_scale));
  OcrPage wrong_dpi = *parsed;
  wrong_dpi.dpi = 72;
  EXPECT_FALSE(validate_helper_result(skeleton, wrong_dpi));
  OcrPage tesseract_named = *parsed;
  tesseract_named.backend = TesseractBackend{"tesseract 5.3.0"};
  EXPECT_FALSE(validate_helper_result(skeleton, tesseract_named));
  // An absent field is reported by the parser, before validation gets a page to look at.
  auto broken = parse_helper_result("{}");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("parse OCR helper result: missing field")) << broken.error();
}

}  // namespace
}  // namespace quorvanta::ocr
