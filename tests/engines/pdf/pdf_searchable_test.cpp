// Making a PDF searchable: the invisible layer's geometry and operators, the
// page dictionary it writes, the validation of altered files and the job's
// refusals, over the built PDFium with an OCR program that must never run.
#include "engines/pdf/pdf_searchable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/error/refusal.h"
#include "core/intake/intake.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_save.h"
#include "engines/pdf/pdf_engine.h"
#include "ocr/ocr_service.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/shell.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;

const fs::path kSource = "/work/scan.pdf";

core::PdfBudget standard_budget() {
  core::PdfBudget budget;
  budget.allocation_limit = 1073741824;
  budget.output_byte_limit = 536870912;
  budget.max_image_side = 65535;
  budget.input_byte_limit = budget.stream_input_byte_limit = budget.archive_input_byte_limit = 268435456;
  budget.entry_limit = 100000;
  budget.depth_limit = 128;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

core::PdfDocument load(const std::string& pdf) {
  return core::load_pdf_document(bytes_of(pdf), standard_budget(), kSource).value();
}

ocr::OcrPage one_line_page(std::vector<ocr::Token> tokens, std::string text) {
  ocr::OcrPage page;
  page.raster_width = 612;
  page.raster_height = 792;
  page.outcome = ocr::OcrOutcome::complete;
  ocr::Line line;
  line.text = std::move(text);
  line.quad = ocr::quad_from_box(72, 92, 300, 20);
  line.tokens = std::move(tokens);
  page.blocks.push_back(ocr::Block{ocr::BlockKind::text, line.quad, {line}});
  return page;
}

TEST(SearchableGeometry, RasterCornersOnRotatedPages) {
  const core::PdfPageBox box{10, 20, 110, 220};
  struct Case {
    int rotation;
    ocr::Point point;
    double x, y;
  };
  // A 200 x 100 raster (the page shown turned by 90 or 270 degrees) or a
  // 100 x 200 one (upright).
  for (const Case& c : std::vector<Case>{{0, {0, 0}, 10, 220},
                                         {0, {100, 200}, 110, 20},
                                         {90, {0, 0}, 10, 20},
                                         {90, {200, 0}, 10, 220},
                                         {180, {0, 0}, 110, 20},
                                         {270, {0, 0}, 110, 220},
                                         {270, {200, 100}, 10, 20}}) {
    const bool turned = c.rotation % 180 != 0;
    const PagePoint p = raster_to_page(c.point, core::PdfVisibleBox{box, c.rotation}, turned ? 200 : 100,
                                       turned ? 100 : 200);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.rotation;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.rotation;
  }
}

// Recognition read the page upright: its raster's points go back onto the
// raster as rendered, which it had turned clockwise by the page's turn.
TEST(SearchableGeometry, UprightPointsBackOnTheRenderedRaster) {
  ocr::OcrPage page;
  page.raster_width = 300;  // upright
  page.raster_height = 100;
  struct Case {
    std::uint16_t turn;
    ocr::Point point, rendered;
  };
  for (const Case& c : std::vector<Case>{{0, {10, 20}, {10, 20}},
                                         {90, {0, 0}, {0, 300}},
                                         {90, {300, 0}, {0, 0}},
                                         {90, {10, 20}, {20, 290}},
                                         {180, {10, 20}, {290, 80}},
                                         {270, {0, 0}, {100, 0}},
                                         {270, {10, 20}, {80, 10}}}) {
    page.turn = c.turn;
    EXPECT_EQ(rendered_point(c.point, page), c.rendered) << c.turn;
  }
}

// A scan turned by a quarter, read upright: each word's baseline runs the
// way the page shows it, up the page for a page turned clockwise.
TEST(SearchableLayer, WordsOfATurnedScanRunAsThePageShowsThem) {
  core::TextLayerCharMap chars;
  ASSERT_TRUE(core::register_text_layer_chars(chars, " \nab", kSource));
  // The raster as rendered is 612 x 792 (one pixel a point); read upright,
  // 792 x 612.
  ocr::OcrPage page = one_line_page({ocr::Token{"ab", ocr::quad_from_box(100, 50, 40, 20)}}, "ab");
  page.raster_width = 792;
  page.raster_height = 612;
  const core::PdfVisibleBox view{core::PdfPageBox{0, 0, 612, 792}, 0};
  struct Case {
    std::uint16_t turn;
    std::string matrix;
  };
  for (const Case& c : std::vector<Case>{
           // Upright (100, 70) is the word's bottom left: rendered (70, 692) at 90
           // degrees, page (70, 100), lifted a fifth of its height to the left.
           {90, "0.00000000 1.00000000 -1.00000000 0.00000000 66.00000000 100.00000000 Tm"},
           {270, "0.00000000 -1.00000000 1.00000000 0.00000000 546.00000000 692.00000000 Tm"}}) {
    page.turn = c.turn;
    const std::string words = text_layer_words(page, view, "F", chars, standard_budget(), kSource).value();
    EXPECT_NE(words.find("/F 20.00000000 Tf\n200.00000000 Tz\n" + c.matrix), std::string::npos) << c.turn << words;
  }
}

// A word box far taller than its letters are wide (a line running down the
// page, read as a row of narrow boxes) gets letters at least a quarter of
// their size apart, so that no reader drops a repeated letter as a
// duplicate: the size shrinks instead of the scaling.
TEST(SearchableLayer, LettersNeverCrowdIntoDuplicates) {
  core::TextLayerCharMap chars;
  ASSERT_TRUE(core::register_text_layer_chars(chars, " \n2001", kSource));
  const core::PdfVisibleBox view{core::PdfPageBox{0, 0, 612, 792}, 0};
  const ocr::OcrPage page = one_line_page({ocr::Token{"2001", ocr::quad_from_box(72, 92, 20, 200)}}, "2001");
  const std::string words = text_layer_words(page, view, "F", chars, standard_budget(), kSource).value();
  EXPECT_NE(words.find("/F 20.00000000 Tf\n50.00000000 Tz\n"), std::string::npos) << words;
}

TEST(SearchableLayer, FreeFontNameAndNormalisedText) {
  core::PdfDictionary fonts;
  EXPECT_EQ(text_layer_resource_name(fonts), "QuorvantaOCR");
  fonts.set("QuorvantaOCR", core::pdf_integer(1));
  fonts.set("QuorvantaOCRX", core::pdf_integer(1));
  EXPECT_EQ(text_layer_resource_name(fonts), "QuorvantaOCRXX");
  EXPECT_EQ(normalize_whitespace("  a\n\tb \u00A0 c\r\n"), "a b c");
  EXPECT_EQ(normalize_whitespace(" \n "), "");
}

// What a reader gives back of a real scan's layer: its own word order,
// narrow gaps joined, wide ones split, ligatures as letters. Lost or changed
// words still fail.
TEST(SearchableLayer, TheReadBackHoldsEveryRecognisedWord) {
  const std::string expected = "BASH(1) General Commands Manual BASH(1)\nNAME bash - GNU Bourne-Again SHeLL";
  const struct {
    const char* name;
    std::string found;
    bool held;
  } cases[] = {
      {"as recognised", expected, true},
      {"another reading order", "BASH(1) General Commands BASH(1) Manual NAME bash Bourne-Again GNU - SHeLL", true},
      {"two words joined", "BASH(1) General CommandsManual BASH(1) NAME bash - GNU Bourne-Again SHeLL", true},
      {"a word split", "BASH(1) General Com mands Manual BASH(1) NAME bash - GNU Bourne- Again SHeLL", true},
      {"more spaces", "  BASH(1)  General\tCommands Manual\n\nBASH(1) NAME bash - GNU Bourne-Again SHeLL ", true},
      {"a word lost", "BASH(1) General Commands BASH(1) NAME bash - GNU Bourne-Again SHeLL", false},
      {"a letter changed", "BASH(1) General Commands Manual BASH(1) NAME bash - GNU Bourne-Again SHELL", false},
      {"a repeated word once", "BASH(1) General Commands Manual NAME bash - GNU Bourne-Again SHeLL", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(searchable_text_holds_words(c.found, expected), c.held) << c.name;
  }
  EXPECT_TRUE(searchable_text_holds_words("the office flow", "the o\uFB03ce \uFB02ow"));
  EXPECT_TRUE(searchable_text_holds_words("anything", ""));
}

TEST(SearchableLayer, WordsPlacedWithScaledWidths) {
  core::TextLayerCharMap chars;
  ASSERT_TRUE(core::register_text_layer_chars(chars, " \nIab", kSource));
  const core::PdfVisibleBox view{core::PdfPageBox{0, 0, 612, 792}, 0};
  // "I" 10 wide and 20 high at (72, 92)-(82, 112); "ab" 30 wide; a blank
  // token in between is left out.
  const ocr::OcrPage page =
      one_line_page({ocr::Token{"I", ocr::quad_from_box(72, 92, 10, 20)}, ocr::Token{" ", ocr::quad_from_box(83, 92, 2, 20)},
                     ocr::Token{"ab", ocr::quad_from_box(90, 92, 30, 20)}},
                    "I ab");
  const std::string words = text_layer_words(page, view, "QuorvantaOCR", chars, standard_budget(), kSource).value();
  EXPECT_EQ(words,
            "/QuorvantaOCR 20.00000000 Tf\n100.00000000 Tz\n"
            "1.00000000 0.00000000 -0.00000000 1.00000000 72.00000000 684.00000000 Tm\n<00030001> Tj\n"
            "/QuorvantaOCR 20.00000000 Tf\n150.00000000 Tz\n"
            "1.00000000 0.00000000 -0.00000000 1.00000000 90.00000000 684.00000000 Tm\n<000400050002> Tj\n");

  // Without tokens the line is one word.
  const std::string line = text_layer_words(one_line_page({}, "ab"), view, "F", chars, standard_budget(), kSource).value();
  EXPECT_NE(line.find("<000400050002> Tj\n"), std::string::npos) << line;
  EXPECT_TRUE(text_layer_words(one_line_page({}, " "), view, "F", chars, standard_budget(), kSource).value().empty());

  ocr::OcrPage empty_raster = page;
  empty_raster.raster_height = 0;
  ocr::OcrPage flat = one_line_page({ocr::Token{"a", ocr::quad_from_box(72, 92, 0, 20)}}, "a");
  ocr::OcrPage far = one_line_page({ocr::Token{"a", ocr::quad_from_box(72, 92, 1e308, 20)}}, "a");
  far.blocks[0].lines[0].tokens[0].quad[2].x = std::numeric_limits<double>::infinity();
  for (const auto& [bad, detail] : std::vector<std::pair<ocr::OcrPage, std::string>>{
           {empty_raster, "invalid OCR raster dimensions"},
           {flat, "empty recognized token bounds"},
           {far, "invalid recognized token coordinates"}}) {
    const auto refused = text_layer_words(bad, view, "F", chars, standard_budget(), kSource);
    ASSERT_FALSE(refused) << detail;
    EXPECT_EQ(refused.error().kind, ErrorKind::DecodeFailed);
    EXPECT_EQ(refused.error().detail, detail);
  }
}

TEST(SearchableLayer, InheritedResourcesAndMissingContents) {
  core::PdfDocument document = load(qt::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /QuorvantaOCR 4 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  }));
  const core::PdfObject parent = document.objects.at(core::PdfObjectId{2, 0});
  core::TextLayerCharMap chars;
  ASSERT_TRUE(core::register_text_layer_chars(chars, " \nab", kSource));
  ocr::OcrPage page = one_line_page({}, "ab");
  std::swap(page.raster_width, page.raster_height);
  core::PdfOrderedIdSet changed;
  ASSERT_TRUE(write_page_text_layer(document, changed, core::PdfObjectId{3, 0}, page, core::PdfObjectId{4, 0}, chars,
                                    standard_budget(), kSource));
  EXPECT_EQ(document.objects.at(core::PdfObjectId{2, 0}), parent);
  const core::PdfDictionary& dictionary = *document.objects.at(core::PdfObjectId{3, 0}).get_if<core::PdfDictionary>();
  const core::PdfDictionary& fonts =
      *dictionary.find("Resources")->get_if<core::PdfDictionary>()->find("Font")->get_if<core::PdfDictionary>();
  EXPECT_EQ(*fonts.find("QuorvantaOCR")->get_if<core::PdfObjectId>(), (core::PdfObjectId{4, 0}));
  EXPECT_NE(fonts.find("QuorvantaOCRX"), nullptr);
  const core::PdfArray& contents = *dictionary.find("Contents")->get_if<core::PdfArray>();
  ASSERT_EQ(contents.size(), 1U);
  const core::PdfObjectId layer = *contents[0].get_if<core::PdfObjectId>();
  EXPECT_EQ(changed, (core::PdfOrderedIdSet{core::PdfObjectId{3, 0}, layer}));
  const auto& data = document.objects.at(layer).get_if<core::PdfStream>()->content;
  const std::string text(data.begin(), data.end());
  EXPECT_TRUE(text.starts_with("q\n1.0000000000 -0.0000000000 -0.0000000000 1.0000000000 0.0000000000 0.0000000000 cm\n"
                               "BT\n0 Tc 0 Tw 0 Ts 0 TL 3 Tr\n/QuorvantaOCRX 1 Tf\n"))
      << text;
  EXPECT_TRUE(text.ends_with("> Tj\nET\nQ\n")) << text;

  core::PdfDocument odd = load(qt::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 >>",
  }));
  const auto refused = write_page_text_layer(odd, changed, core::PdfObjectId{3, 0}, one_line_page({}, "ab"),
                                             core::PdfObjectId{4, 0}, chars, standard_budget(), kSource);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "invalid PDF page Contents");
}

class SearchableJob : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(const std::string& pdf, const std::shared_ptr<const PdfEngine>& engine,
                                       std::uint64_t max_image_side = 0) {
    const fs::path source = dir_.write("scan.pdf", pdf);
    core::PinnedInputs inputs = core::new_pinned_inputs_default();
    const auto id = core::inspect_input(inputs, source.string(), core::IntakeMode::Lenient);
    plan_.inputs = {*core::find_pinned_input(inputs, *id)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("tool.pdf.make_searchable");
    plan_.params.clear();
    plan_.params.emplace("language", core::ParamValue::of_int(7));
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    if (max_image_side != 0) context_.intake_limits.max_image_side = max_image_side;
    return engine->engine_run(plan_, context_);
  }

  // A stand-in tesseract that finds no turn and answers each page with one
  // word, in $w: "w" and the width of the raster it reads, unless the shell
  // lines `between` set another. Nothing without tesseract's English model.
  std::optional<ocr::OcrBackendConfig> stand_in_tesseract(const std::string& between = "") {
    const fs::path tessdata = "/usr/share/tesseract-ocr/5/tessdata";
    if (!fs::exists(tessdata / "eng.traineddata")) return std::nullopt;
    const fs::path program = dir_.write(
        "tesseract",
        "#!/bin/sh\ncase \"$*\" in *--version*) echo 'tesseract 5.3.0'; exit 0;; *'--psm 0'*) exit 1;; esac\n"
        "w=w$(od -An -tu1 -j16 -N4 \"$1\" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')\n" +
            between +
            "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n'\n"
            "for l in 2 3 4; do printf '%s\\t1\\t1\\t1\\t1\\t0\\t100\\t100\\t300\\t60\\t-1\\t\\n' $l; done\n"
            "printf '5\\t1\\t1\\t1\\t1\\t1\\t100\\t100\\t300\\t60\\t95\\t%s\\n' $w\n");
    fs::permissions(program, fs::perms::owner_all);
    ocr::OcrBackendConfig config;
    config.tesseract_program = program;
    config.tessdata_dir = tessdata;
    return config;
  }

  // Blank square pages of these sides in points, read at 300 DPI.
  static std::vector<std::pair<std::string, std::string>> blank_squares(std::initializer_list<int> sides) {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const int side : sides) {
      pages.emplace_back("/MediaBox [0 0 " + std::to_string(side) + " " + std::to_string(side) + "]", "");
    }
    return pages;
  }

  static std::shared_ptr<const PdfEngine> engine_with(bool pdfium, bool ocr) {
    ocr::OcrBackendConfig config;
    if (ocr) {
      // Never run: every case below must stop before recognition.
      config.tesseract_program = "/nonexistent/tesseract";
      config.tessdata_dir = "/nonexistent";
    }
    return load_pdf_engine(PdfiumLocations{pdfium ? qt::pdfium_library_path() : "/nonexistent/libpdfium.so",
                                           std::nullopt, false},
                           ocr::make_ocr_service(config));
  }

  qt::TempDir dir_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

std::string pages_of(std::size_t count, const std::string& content) {
  return qt::make_test_pdf(std::vector<std::pair<std::string, std::string>>(count, {qt::kLetterBox, content}));
}

TEST_F(SearchableJob, RefusalsBeforeAnyRecognition) {
  struct Case {
    std::string pdf;
    bool pdfium, ocr;
    std::uint64_t side;
    ErrorKind kind;
    std::string detail;
  };
  const std::string text = pages_of(2, qt::kHello);
  for (const Case& c : std::vector<Case>{
           {text, false, false, 0, ErrorKind::UnsupportedConversion,
            "PDF pages can’t be drawn because the PDF rendering library is not installed. Install it and try again."},
           {text, true, false, 0, ErrorKind::UnsupportedConversion,
            "Text recognition isn’t included in this build. Install tesseract and try again."},
           {pages_of(501, ""), true, true, 0, ErrorKind::LimitsExceeded,
            "Text recognition is limited to 500 pages per job. Split the PDF and make each part searchable."},
           {text, true, true, 0, ErrorKind::UnsupportedInput, "This PDF is already searchable."},
           {text, true, true, 500, ErrorKind::LimitsExceeded,
            "A page of this PDF is too large to check once the text is added. Try a PDF with smaller pages."},
       }) {
    const auto output = run(c.pdf, engine_with(c.pdfium, c.ocr), c.side);
    ASSERT_FALSE(output) << c.detail;
    EXPECT_TRUE(core::is_refusal(output.error())) << c.detail;
    EXPECT_EQ(output.error().kind, c.kind) << c.detail;
    EXPECT_EQ(output.error().detail, c.detail);
    EXPECT_EQ(output.error().path, dir_.path() / "scan.pdf");
    EXPECT_EQ(dir_.listing(), std::vector<std::string>{"scan.pdf"});
  }
}

// Where the library keeps documents apart, pages are rendered side by side,
// each from a document of its own; where it does not, one after another
// under the lock: the same file either way, which passes its check and
// whose layer pdftotext reads back with every page's words. A stand-in
// tesseract answers each page with the width of the raster it reads.
TEST_F(SearchableJob, PagesRenderedSideBySideOrInTurnMakeTheSameFile) {
  const auto config = stand_in_tesseract();
  if (!config) GTEST_SKIP() << "tesseract's English model is not installed";
  const auto apart = load_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false},
                                     ocr::make_ocr_service(*config));
  ASSERT_TRUE(apart->state().pdfium && apart->state().pdfium->thread_safe_documents());
  PdfEngineState state = apart->state();
  auto api = std::make_shared<PdfiumApi>(state.pdfium->api());
  api->QVPDF_ThreadSafeDocuments = nullptr;
  state.pdfium = std::make_shared<const PdfiumHandle>(std::move(api));
  const auto in_turn = std::make_shared<const PdfEngine>(std::move(state));
  std::vector<std::pair<std::string, std::string>> pages = blank_squares({144, 216, 180, 252});
  pages.emplace_back(qt::kLetterBox, qt::kHello);
  const std::string pdf = qt::make_test_pdf(pages);
  std::vector<std::string> made;
  for (const auto& engine : {apart, in_turn}) {
    auto output = run(pdf, engine);
    ASSERT_TRUE(output) << output.error().detail;
    const core::StagedFile& staged = std::get<core::StagedFileOutput>(*output).file;
    made.push_back(qt::read_file(staged.file.path()));
    const int fd = ::open(staged.file.path().c_str(), O_RDONLY);
    const auto& check = std::get<core::CustomWithProgressValidator>(staged.validator);
    EXPECT_TRUE(check.validator->validate(fd, staged.file.path(), context_.intake_limits, {}));
    ::close(fd);
    const auto notes = context_.job_notes;
    EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                           [](const core::ReportNote& note) {
                             return note.message == "Added searchable text to 4 pages (Tesseract)";
                           }),
              notes.end());
  }
  ASSERT_EQ(made.size(), 2U);
  EXPECT_EQ(made[0], made[1]);
  if (!qt::shell("command -v pdftotext >/dev/null")) GTEST_SKIP() << "pdftotext is not installed";
  const fs::path file = dir_.write("made.pdf", made[0]);
  const std::string text = qt::shell("pdftotext " + qt::quoted(file) + " - 2>/dev/null").value_or("");
  for (const char* word : {"w600", "w900", "w750", "w1050", "Hello"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
}

// A page starts as soon as any page being recognised ends, not only once
// the pages before it are taken: with two pages at a time, the first page's
// stand-in tesseract waits for the third page to start beside it (it would
// never start while the first held its place) and answers "beside" when it
// did, "alone" when its wait ran out. The others answer with the width of
// the raster they read.
TEST_F(SearchableJob, APageStartsWhenAnyPageBeforeItEnds) {
  const fs::path starts = dir_.path() / "starts";
  const auto config = stand_in_tesseract(
      "echo $w >> " + qt::quoted(starts) + "\n"
      "if [ $w = w600 ]; then w=alone; for i in $(seq 200); do\n"
      "  grep -q w750 " + qt::quoted(starts) + " && { w=beside; break; }\n  sleep 0.05\ndone; fi\n");
  if (!config) GTEST_SKIP() << "tesseract's English model is not installed";
  const auto engine = load_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false},
                                      std::make_shared<const ocr::OcrService>(*config, 2));
  auto output = run(qt::make_test_pdf(blank_squares({144, 216, 180})), engine);
  ASSERT_TRUE(output) << output.error().detail;
  if (!qt::shell("command -v pdftotext >/dev/null")) GTEST_SKIP() << "pdftotext is not installed";
  const core::StagedFile& staged = std::get<core::StagedFileOutput>(*output).file;
  EXPECT_EQ(qt::shell("pdftotext " + qt::quoted(staged.file.path()) + " -").value_or(""),
            "beside\n\n\fw900\n\n\fw750\n\n\f");
}

// The check of a file whose first page shows "Hello" (recognised as
// `recognised`) and whose second is blank, built from `source`.
SearchableCheck check_of(const std::string& source, const std::string& recognised) {
  SearchableCheck check;
  const auto engine = new_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false});
  check.pdfium = engine->state().pdfium;
  check.budget = standard_budget();
  const PdfiumApi& api = check.pdfium->api();
  auto guard = lock_pdfium(*check.pdfium, check.budget, kSource).value();
  const auto bytes = bytes_of(source);
  const auto document = PdfiumDocument::open(api, bytes);
  EXPECT_TRUE(document);
  for (int i = 0; i < document->page_count(); ++i) {
    check.baseline.push_back(
        PageDigest{612, 792, render_page_digest(api, *document, i, 612, 792, check.budget, kSource).value()});
  }
  check.texts = {recognised, std::nullopt};
  return check;
}

TEST(SearchableValidation, AppearanceTextAndPageCount) {
  const qt::TempDir dir;
  const std::string source = qt::make_test_pdf({{qt::kLetterBox, qt::kHello}, {qt::kLetterBox, ""}});
  const auto validate = [&](const SearchableCheck& check, const std::string& written) {
    const fs::path file = dir.write("staged.pdf", written);
    const int fd = ::open(file.c_str(), O_RDONLY);
    auto result = validate_searchable_output(check, fd, file);
    ::close(fd);
    return result;
  };
  EXPECT_TRUE(validate(check_of(source, "Hello"), source));
  EXPECT_TRUE(validate(check_of(source, ""), source));

  const auto expect = [&](const core::Result<void>& result, const std::string& detail) {
    ASSERT_FALSE(result) << detail;
    EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
    EXPECT_EQ(result.error().detail, detail);
  };
  expect(validate(check_of(source, "Hellp"), source), "Searchable PDF text did not match recognized words");
  const std::string dot = qt::make_test_pdf({{qt::kLetterBox, qt::kHello}, {qt::kLetterBox, "300 300 1 1 re f"}});
  expect(validate(check_of(source, "Hello"), dot), "Searchable PDF appearance changed");
  expect(validate(check_of(source, "Hello"), qt::make_test_pdf({{qt::kLetterBox, qt::kHello}})),
         "Searchable PDF page count changed");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
