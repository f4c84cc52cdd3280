// PDF to text, Markdown and HTML: escapers, language tags, notes, the staged
// text check and the text job over the built PDFium without OCR.
#include "engines/pdf/pdf_text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/error/refusal.h"
#include "core/intake/intake.h"
#include "core/hash/sha256.h"
#include "engines/pdf/pdf_engine.h"
#include "ocr/ocr_page.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;

using quorvanta::testing::pin;

// Limits wide enough to stay out of the way: 1 GiB of allocations, 512 MiB of output and an hour
// counted from the call.
core::PdfBudget standard_budget() {
  core::PdfBudget budget;
  budget.allocation_limit = 1073741824;
  budget.output_byte_limit = 536870912;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

TEST(PdfTextEscapers, HtmlAndMarkdown) {
  // The input is plain text, not markup, so an &amp; already in it is escaped once more and shows
  // as typed.
  EXPECT_EQ(escape_html_text("a < b & \"c\" > 'd' &amp;"), "a &lt; b &amp; &quot;c&quot; &gt; &#39;d&#39; &amp;amp;");
  // The dot after 1 and the hyphen are escaped too, or Markdown could take the text for a list.
  // The ampersand stays as it is.
  EXPECT_EQ(escape_markdown_text("1. Intro - #tag & <x> \\`*_{}[]+!|"),
            "1\\. Intro \\- \\#tag & \\<x\\> \\\\\\`\\*\\_\\{\\}\\[\\]\\+\\!\\|");
}

// Tags are judged by their form and returned with their case unchanged. In en-a-bbb-x-a-ccc the
// second a is allowed because everything after x is private use.
TEST(PdfLanguageTag, WellFormedTagsAreKeptAsGiven) {
  for (const std::string kept : {"en-US", "de-CH-1901", "zh-Hant-TW", "i-klingon", "x-private", "sgn-BE-FR", "en",
                                 "zh-yue-HK", "es-419", "de-DE-u-co-phonebk", "en-a-bbb-x-a-ccc", "sl-rozaj-biske"}) {
    EXPECT_EQ(valid_language_tag(kept), kept) << kept;
  }
  // Among these are a variant given twice (1901), an extension letter given twice (a), a single
  // letter with nothing after it (en-a, en-US-x), a first part longer than eight letters, and a
  // character outside ASCII.
  for (const std::string refused : {"en_US", "en-US-1901-1901", "a-b", "", "en-", "-en", "x", "en-a", "en-a-bb-a-cc",
                                    "toolongtag-US", "en-US-x", "d\xC3\xA9"}) {
    EXPECT_EQ(valid_language_tag(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(valid_language_tag("en-" + std::string(60, 'a')), std::nullopt);
  // A document that states no language gives no tag, the same answer as for a malformed one.
  EXPECT_EQ(valid_language_tag(std::nullopt), std::nullopt);
}

PdfTextScan scan_of(std::uint64_t without_text, std::uint64_t tesseract_pages, bool found, bool unavailable) {
  PdfTextScan scan;
  scan.pages_without_text = without_text;
  // With no recognised pages the map stays empty instead of holding a zero. The key is the name
  // shown in brackets in the note.
  if (tesseract_pages > 0) scan.recognized_pages["Tesseract"] = tesseract_pages;
  scan.found_text = found;
  scan.ocr_unavailable = unavailable;
  return scan;
}

TEST(PdfTextNotes, OcrCountsAndTheNoTextFailure) {
  struct Case {
    PdfTextScan scan;
    std::vector<std::string> notes;
    std::string failure;
  };
  // Missing recognition alone is no failure: the first two cases have the same notes, but only the
  // first found no text at all. In the last case recognition was there and found nothing, which
  // gives another sentence and no notes.
  const Case cases[] = {
      {scan_of(3, 0, false, true),
       {"Text recognition isn't included in this build", "3 pages have no selectable text (scanned?)"},
       "This PDF has no selectable text, and text recognition isn't included in this build."},
      {scan_of(1, 0, true, true),
       {"Text recognition isn't included in this build", "1 pages have no selectable text (scanned?)"},
       ""},
      {scan_of(3, 3, true, false),
       {"Recognized text on 3 pages (Tesseract)", "Recognized text can contain mistakes."},
       ""},
      {scan_of(1, 1, true, false),
       {"Recognized text on 1 page (Tesseract)", "Recognized text can contain mistakes."},
       ""},
      {scan_of(2, 0, false, false), {}, "No text found in this PDF"},
  };
  for (const Case& c : cases) {
    // A new context for each case, since notes pile up in the one they are given.
    core::JobContext context;
    auto result = pdf_text_notes(c.scan, context, "a.pdf");
    std::vector<std::string> notes;
    for (const auto& note : context.job_notes) notes.push_back(note.message);
    // Checked before the result, because a failing scan leaves its notes in the context as well.
    EXPECT_EQ(notes, c.notes);
    if (c.failure.empty()) {
      EXPECT_TRUE(result) << result.error().detail;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ErrorKind::UnsupportedInput);
      EXPECT_EQ(result.error().detail, c.failure);
    }
  }
}

TEST(PdfTextOutputCheck, RefusesChangedBlankOrInvalidText) {
  const qt::TempDir dir;
  const std::string written = "Hello\n\nWorld";
  struct Case {
    std::string staged;
    std::string detail;
  };
  // "Worle" has the same length as "World", so comparing sizes wouldn't be enough. In the last
  // case C3 opens a two-byte character but "(" can't continue it; the error names index 5, right
  // after Hello, and is reported ahead of the difference from the written text.
  const Case cases[] = {
      {written, ""},
      {"Hello\n\nWorld!", "PDF text is empty or changed after encoding"},
      {"Hello\n\nWorle", "PDF text is empty or changed after encoding"},
      {" \n\t", "PDF text is empty or changed after encoding"},
      {"Hello\xC3(", "invalid utf-8 sequence of 1 bytes from index 5"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.write("staged.txt", c.staged);
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 3, SEEK_SET);
    // The descriptor comes in at offset 3, so the first case passes only if the check doesn't
    // depend on where the offset stands. The blank text is compared with itself; against `written`
    // it would fail for being different, and the test wouldn't show that blank text is refused in
    // its own right.
    auto result = validate_pdf_text_output(fd, file, standard_budget(), c.staged == " \n\t" ? c.staged : written);
    ::close(fd);
    if (c.detail.empty()) {
      EXPECT_TRUE(result) << result.error().detail;
    } else {
      ASSERT_FALSE(result) << c.staged;
      EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed);
      EXPECT_EQ(result.error().detail, c.detail);
    }
  }
}

// Holds one engine, one folder and the plan and context of the latest job. Each run replaces the
// context, so notes() speaks of the last run only, and does so even if that run failed. A test
// must read the notes before it starts another run.
class PdfTextJob : public ::testing::Test {
 protected:
  // The staged text of `operation` on `pdf`, or the job's error.
  core::Result<std::string> run(std::string_view operation, const std::string& pdf) {
    const fs::path source = dir_.write("doc.pdf", pdf);
    plan_.inputs = {pin(source)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    // Emplace leaves an existing key alone, so parameters from an earlier run have to be cleared
    // first.
    plan_.params.clear();
    plan_.params.emplace("language", core::ParamValue::of_choice("eng"));
    // The plan is complete by now; the context is made from it and must come after the fields
    // above.
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    auto output = engine_->engine_run(plan_, context_);
    if (!output) return std::unexpected(output.error());
    // This is a reference into `output`, which has to live until the text is read. Any other kind
    // of output makes std::get throw, and the test fails.
    auto& staged = std::get<core::StagedFileOutput>(*output).file;
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    // The validator runs before the text is handed out, so a test sees text only from a file that
    // passed, and otherwise the validator's error as the job's.
    if (auto checked = validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {}); !checked) {
      return std::unexpected(checked.error());
    }
    // Opened anew by path, so the reading starts at the first byte wherever the validator left the
    // descriptor.
    std::ifstream in(staged.file.path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : context_.job_notes) texts.push_back(note.message);
    return texts;
  }

  // GoogleTest makes a new fixture for each test, so each has its own engine and nothing carries
  // over between tests.
  std::shared_ptr<const PdfEngine> engine_ =
      new_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false});
  qt::TempDir dir_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

// One page per string. An empty string makes a page with an empty content stream, which is how the
// tests get pages without text.
std::string pdf_of(const std::vector<std::string>& contents) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const std::string& content : contents) pages.emplace_back(qt::kLetterBox, content);
  return qt::make_test_pdf(pages);
}

std::string text_at(double size, double y, const std::string& text) {
  // std::to_string writes a double with six decimals (24 becomes 24.000000) and never with an
  // exponent, which PDF numbers don't allow. The space at the end lets several pieces be joined
  // into one content stream.
  return "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET ";
}

TEST_F(PdfTextJob, TwoPagesInTheThreeForms) {
  const std::string two = pdf_of({text_at(24, 700, "Hello"), text_at(24, 700, "World")});
  // Plain text puts a blank line between pages and nothing after the last one; Markdown below ends
  // every block with a blank line.
  EXPECT_EQ(run("convert.pdf.txt", two).value(), "Hello\n\nWorld");
  EXPECT_TRUE(notes().empty());
  const std::string html = run("convert.pdf.html", two).value();
  // The length is pinned on its own because the comparison below uses kHtmlHead itself and would
  // follow a change to it.
  EXPECT_EQ(kHtmlHead.size(), 87U);
  EXPECT_EQ(html, std::string(kHtmlHead) + "<p>Hello</p>\n<p>World</p>\n</body></html>\n");
  EXPECT_EQ(notes(), std::vector<std::string>{"Layout, images and tables are not preserved."});
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);
  EXPECT_EQ(run("convert.pdf.md", two).value(), "Hello\n\nWorld\n\n");
}

TEST_F(PdfTextJob, HeadingsParagraphsAndEscapes) {
  // Size decides the headings: 24, 18 and 16 points beside a body of 12 give levels one, two and
  // three. Distance decides the paragraphs: baselines 14 points apart (670 to 628) stay together,
  // while the step of 48 to 580 starts a new one. In the two-page test, 24 points make no heading,
  // as there is no smaller text beside them.
  const std::string page = text_at(24, 740, "Report") + text_at(18, 700, "Part One") + text_at(12, 670, "a < b & c.") +
                           text_at(12, 656, "1. Intro - #tag") + text_at(12, 642, "more") + text_at(12, 628, "text") +
                           text_at(12, 580, "Second paragraph") + text_at(16, 540, "Third level") +
                           text_at(12, 520, "End");
  EXPECT_EQ(run("convert.pdf.md", pdf_of({page})).value(),
            "# Report\n\n## Part One\n\na \\< b & c\\.\n1\\. Intro \\- \\#tag\nmore\ntext\n\nSecond paragraph\n\n"
            "### Third level\n\nEnd\n\n");
  EXPECT_EQ(run("convert.pdf.html", pdf_of({page})).value(),
            std::string(kHtmlHead) +
                "<h1>Report</h1>\n<h2>Part One</h2>\n<p>a &lt; b &amp; c.\n1. Intro - #tag\nmore\ntext</p>\n"
                "<p>Second paragraph</p>\n<h3>Third level</h3>\n<p>End</p>\n</body></html>\n");
}

// Text that is not level on the page keeps its place in the reading, in
// every form: a scanner's text layer upside down on a page turned half way,
// a landscape page's text under a turning matrix, a label turned on its side.
TEST_F(PdfTextJob, TurnedTextInEveryFormInReadingOrder) {
  // The negative font size turns glyphs half way, and /Rotate 180 turns them back. In the second
  // case the matrix sends 72 400 to 400 720 with the text running down the page, and /Rotate 270
  // makes it level. The third label runs upwards and stays turned on display; it is read before
  // the caption although it is drawn after it.
  struct Case {
    std::string page;
    std::string content;
    std::string plain;
    std::string markdown;
    std::string html;
  } cases[] = {
      {"/Rotate 180", "BT /F1 -14 Tf 540 100 Td (Upside down scanner text) Tj ET", "Upside down scanner text",
       "Upside down scanner text\n\n", "<p>Upside down scanner text</p>\n"},
      {"/Rotate 270", "q 0 -1 1 0 0 792 cm BT /F1 14 Tf 72 400 Td (Landscape page text) Tj ET Q",
       "Landscape page text", "Landscape page text\n\n", "<p>Landscape page text</p>\n"},
      {"", text_at(12, 700, "Horizontal caption") + "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Vertical label) Tj ET",
       "Vertical label\r\nHorizontal caption", "Vertical label\n\nHorizontal caption\n\n",
       "<p>Vertical label</p>\n<p>Horizontal caption</p>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The rotation goes into the page dictionary behind the box, so the content stream itself
    // knows nothing of it.
    const std::string pdf = qt::make_test_pdf({{qt::kLetterBox + " " + c.page, c.content}});
    EXPECT_EQ(run("convert.pdf.txt", pdf).value(), c.plain);
    EXPECT_EQ(run("convert.pdf.md", pdf).value(), c.markdown);
    EXPECT_EQ(run("convert.pdf.html", pdf).value(), std::string(kHtmlHead) + c.html + std::string(kHtmlTail));
  }
}

// The Markdown of a page follows the text road's reading, as pdftotext reads
// the page: a column after the other (the line under the first column goes
// on from it), words parted where the glyphs' positions part them, neither
// glued in a tightly set title nor split in a tightly kerned word.
TEST_F(PdfTextJob, ColumnsAndSpacingAsTheTextRoadReadsThem) {
  // The title has no space characters. Each -150 moves on by 150 thousandths of the 20 point size,
  // 3 points, and that gap alone has to become a space.
  std::string page = "BT /F1 20 Tf 72 740 Td [(Overview) -150 (of) -150 (the) -150 (Model)] TJ ET ";
  const char* left[] = {"Dynamic languages are", "harder to compile", "ahead of time."};
  const char* right[] = {"Office suites keep", "their logic in", "scripts as well."};
  // Both columns share the baselines 700, 687 and 674 and are drawn in turn, left then right, so
  // following the drawing order would mix their lines.
  for (int i = 0; i < 3; ++i) {
    page += text_at(11, 700 - 13 * i, left[i]) + "BT /F1 11 Tf 320 " + std::to_string(700 - 13 * i) + " Td (" +
            right[i] + ") Tj ET ";
  }
  // A typeset book hides the spaces it does not want with a negative word
  // spacing.
  page += "BT /F1 11 Tf 72 600 Td (The function ) Tj -2.9 Tw (retur ns) Tj 0 Tw ( a ) Tj -2.9 Tw (resp onse) Tj ET";
  // Helvetica's space is about 3.06 points wide at size 11, so a word spacing of -2.9 leaves about
  // 0.16 and "retur ns" must read as one word. Around "a" the spacing is back at 0 and the spaces
  // count. The right column comes last, after the line at 600.
  EXPECT_EQ(run("convert.pdf.md", pdf_of({page})).value(),
            "# Overview of the Model\n\nDynamic languages are\nharder to compile\nahead of time\\.\n\n"
            "The function returns a response\n\nOffice suites keep\ntheir logic in\nscripts as well\\.\n\n");
}

// A filled form's answers are drawn by its fields' appearance streams: they
// are read with the page's text, where they stand; a hidden field is not.
TEST_F(PdfTextJob, FilledFieldsAreReadWithThePage) {
  // The box is 120 by 20 like each field's Rect, so the appearance is drawn without scaling. The
  // text at 2 5 inside it lands at 100 700 on the page, on the baseline of "City:", and the two
  // read as one line.
  const std::string field = "/Type /XObject /Subtype /Form /BBox [0 0 120 20] /Resources << /Font << /F1 3 0 R >> >>";
  // The fields are objects 6 and 8 and their appearances 7 and 9. /F 4 marks a field for printing
  // and /F 2 hides it, so Secret must be missing from the text though it is both a value and an
  // appearance.
  const std::string pdf = qt::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R] >> >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R "
      "/Annots [6 0 R 8 0 R] >>",
      qt::stream_object("", text_at(12, 700, "City:")),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Paris) /F 4 /Rect [98 695 218 715] /AP << /N 7 0 R >> >>",
      qt::stream_object(field, "/Tx BMC BT /F1 12 Tf 2 5 Td (Paris) Tj ET EMC"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (Secret) /F 2 /Rect [72 600 192 620] /AP << /N 9 0 R >> "
      ">>",
      qt::stream_object(field, "BT /F1 12 Tf 2 5 Td (Secret) Tj ET"),
  });
  EXPECT_EQ(run("convert.pdf.txt", pdf).value(), "City: Paris");
  EXPECT_EQ(run("convert.pdf.md", pdf).value(), "City: Paris\n\n");
}

// A page that takes long to read is stopped within its reading once the job
// is out of time, not read to its end: the job's clock passes the deadline
// after a few thousand looks, which only the looks taken while the page is
// read reach.
TEST_F(PdfTextJob, TheDeadlineStopsAPageWithinItsReading) {
  // Saving and restoring the graphics state draws nothing; these pairs only make the page long to
  // read before its words come.
  std::string busy;
  for (int i = 0; i < 50000; ++i) busy += "q Q\n";
  // The plan is filled here and not through run(), which makes a context without a clock of its
  // own.
  plan_.inputs = {pin(dir_.write("doc.pdf", pdf_of({busy + text_at(12, 700, "Late words")})))};
  plan_.destination = dir_.path();
  plan_.operation = core::find_operation("convert.pdf.txt");
  // Shared, so that copies of the clock function count together, and atomic, so that it may be
  // called from more than one thread.
  auto looks = std::make_shared<std::atomic<int>>(0);
  const auto start = std::chrono::steady_clock::now();
  // Time stands still for the first 3000 looks and is an hour later from look 3001 on. The outcome
  // hangs on how often the clock is read, not on the speed of the machine.
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr, [looks, start] {
    return start + (++*looks > 3000 ? std::chrono::hours(1) : std::chrono::hours(0));
  });
  auto output = engine_->engine_run(plan_, context_);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(output.error().detail,
            "Converting this PDF took longer than one conversion may take. Try splitting it into smaller PDFs and "
            "converting those.");
  // Stopping half way leaves no partial output in the destination.
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"doc.pdf"});
}

TEST_F(PdfTextJob, PagesWithoutTextWithoutOcr) {
  auto scanned = run("convert.pdf.txt", pdf_of({"", "", ""}));
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_TRUE(core::is_refusal(scanned.error()));
  // The job's sentence goes further than the one from pdf_text_notes tested above: it also names
  // what to install.
  EXPECT_EQ(scanned.error().detail,
            "This PDF has no selectable text, and text recognition isn't included in this build. Install tesseract "
            "(Debian's tesseract-ocr) to read scanned pages.");
  EXPECT_EQ(notes(), (std::vector<std::string>{"Text recognition isn't included in this build",
                                               "3 pages have no selectable text (scanned?)"}));
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"doc.pdf"});

  // One page with text is enough for the job to succeed. The empty pages keep their places: three
  // pages have two separators, one on each side of Middle.
  EXPECT_EQ(run("convert.pdf.txt", pdf_of({"", text_at(12, 700, "Middle"), ""})).value(), "\n\nMiddle\n\n");
  EXPECT_EQ(notes(), (std::vector<std::string>{"Text recognition isn't included in this build",
                                               "2 pages have no selectable text (scanned?)"}));
}

// Glyphs that a font maps to no text come out as control characters: such a
// page has nothing to read, in every form, and is a page for recognition, not
// one whose Markdown fails its check as empty.
TEST_F(PdfTextJob, GlyphsWithoutTextMakeAPageWithoutText) {
  // Codes 3 and 20 (octal 003 and 024) both draw the glyph g3, a filled square. The font has no
  // table to Unicode and the glyph name stands for no character, so the page shows marks but holds
  // no words.
  const std::string pdf = qt::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 5 0 R >> >> /Contents 4 0 R "
      ">>",
      qt::stream_object("", "BT /T3 24 Tf 72 700 Td (\\003\\024\\003) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g3 "
      "6 0 R >> /Encoding << /Type /Encoding /Differences [3 /g3 20 /g3] >> /FirstChar 3 /LastChar 20 /Widths [1000 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1000] >>",
      qt::stream_object("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
  });
  for (const char* operation : {"convert.pdf.txt", "convert.pdf.md", "convert.pdf.html"}) {
    SCOPED_TRACE(operation);
    auto read = run(operation, pdf);
    // Each form must give the same refusal, although plain text and Markdown are put together
    // differently.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::UnsupportedInput);
    EXPECT_EQ(notes(), (std::vector<std::string>{"Text recognition isn't included in this build",
                                                 "1 pages have no selectable text (scanned?)"}));
  }
}

TEST_F(PdfTextJob, AtMostFiveHundredPages) {
  // The limit includes its last value: 501 pages are refused and 500 go through.
  auto over = run("convert.pdf.txt", pdf_of(std::vector<std::string>(501, text_at(12, 700, "x"))));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_TRUE(core::is_refusal(over.error()));
  EXPECT_EQ(over.error().detail,
            "This PDF has more than 500 pages, more than one conversion reads. Try splitting it into smaller PDFs and "
            "converting those.");
  auto most = run("convert.pdf.txt", pdf_of(std::vector<std::string>(500, text_at(12, 700, "x"))));
  ASSERT_TRUE(most) << most.error().detail;
  // 500 letters and 499 separators of two line ends make 1498 bytes, which shows that no page was
  // dropped.
  EXPECT_EQ(most->size(), 500U + 499U * 2U);
}

// Calls the recovery step directly, so the docx operation in the plan is only what the job is
// called and no document is written.
class PdfTextRecoveryTest : public PdfTextJob {
 protected:
  // Pinning is kept apart from recovering, so a test can change the file between the two.
  core::Result<PdfTextRecovery> recover(const std::vector<fs::path>& sources) {
    plan_.inputs.clear();
    for (const fs::path& source : sources) plan_.inputs.push_back(pin(source));
    return recover_pinned();
  }
  core::Result<PdfTextRecovery> recover_pinned() {
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("convert.pdf.docx");
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return recover_pdf_text(*engine_, plan_, context_);
  }
  // The hook isn't tied to an engine or a fixture and would stay set for later tests. TearDown
  // also runs after a failed ASSERT.
  void TearDown() override { set_text_recovery_hook_for_tests({}); }
};

// `lang` is put in as a raw PDF value, so the caller chooses its type: a string in parentheses, a
// name with a slash or a hex string.
std::string pdf_with_lang(const std::string& lang) {
  auto objects = qt::page_objects(2, "/Lang " + lang, {"/MediaBox [0 0 595 842]"});
  return qt::pdf_from_objects(objects);
}

TEST_F(PdfTextRecoveryTest, MarkdownPagesLanguageSizeAndDigest) {
  const fs::path source = dir_.write("a.pdf", pdf_with_lang("(en-US)"));
  auto recovered = recover({source});
  ASSERT_TRUE(recovered) << recovered.error().detail;
  EXPECT_EQ(recovered->pages, (std::vector<std::string>{"Page 1\n\n", "Page 2\n\n"}));
  EXPECT_EQ(recovered->language, "en-US");
  EXPECT_EQ(recovered->first_page_size, (core::PdfPageSize{595, 842}));
  EXPECT_FALSE(recovered->used_ocr);
  // The digest is that of the source file, not of the recovered text.
  EXPECT_EQ(recovered->source_sha256, core::sha256_file(source).value());
  EXPECT_EQ(notes(), std::vector<std::string>{"Layout, images and tables are not preserved."});

  // A space, a name in place of a string and an underscore each leave the language unset, but the
  // recovery still succeeds.
  for (const std::string lang : {"(en US)", "/en-US", "(en_US)"}) {
    auto other = recover({dir_.write("b.pdf", pdf_with_lang(lang))});
    ASSERT_TRUE(other) << other.error().detail;
    EXPECT_EQ(other->language, std::nullopt) << lang;
  }
  // The hex string is UTF-16 with its byte order mark: FEFF, then two bytes for each letter of
  // de-CH.
  auto unicode = recover({dir_.write("c.pdf", pdf_with_lang("<FEFF00640065002D00430048>"))});
  ASSERT_TRUE(unicode) << unicode.error().detail;
  EXPECT_EQ(unicode->language, "de-CH");
}

TEST_F(PdfTextRecoveryTest, RefusesTwoInputsAndChangedSources) {
  const fs::path a = dir_.write("a.pdf", pdf_with_lang("(en)"));
  const fs::path b = dir_.write("b.pdf", pdf_with_lang("(en)"));
  auto two = recover({a, b});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(two.error().detail, "expected one PDF source");

  // Pinned before the file grows, so the recovery meets a file that no longer matches its pin. A
  // line end after the PDF's last line leaves it readable, so the refusal comes from the change
  // and not from a parsing error.
  plan_.inputs = {pin(a)};
  {
    std::ofstream out(a, std::ios::app);
    out << "\n";
  }
  auto before = recover_pinned();
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(before.error().detail, "PDF changed since intake");

  // Here the pin still matches at the start, and the hook adds to the file while the recovery is
  // running. The different sentence tells the two moments apart. The path is captured by value
  // because the function is kept and called later.
  set_text_recovery_hook_for_tests([b] {
    std::ofstream out(b, std::ios::app);
    out << "\n";
  });
  auto during = recover({b});
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(during.error().detail, "PDF changed during text recovery");
}

TEST_F(PdfTextRecoveryTest, ParsersDisagreeingOnPages) {
  // The tree's Kids hold three pages, its Count says four.
  std::string pdf = qt::pdf_from_objects(qt::page_objects(3));
  const auto count = pdf.find("/Count 3");
  // Without this guard a failed search would make replace throw.
  ASSERT_NE(count, std::string::npos);
  // Both texts are eight characters long, so the offsets in the cross-reference table stay right
  // and the count is the only thing wrong.
  pdf.replace(count, 8, "/Count 4");
  auto recovered = recover({dir_.write("a.pdf", pdf)});
  // Whether the page counts differ is up to the parsers. If they agree, the recovery succeeds and
  // there is no disagreement to test.
  if (recovered) GTEST_SKIP() << "both parsers count the same pages here";
  EXPECT_EQ(recovered.error().detail, "PDF parsers disagree on page count");
}

class PdfTextItemsTest : public PdfTextRecoveryTest {
 protected:
  // Writes to a fixed name, items.pdf, so a test can aim a hook at the file before this call
  // creates it. The default limits serve tests that aren't about limits.
  core::Result<PdfTextItemsRecovery> items_of(const std::string& pdf, core::EngineLimits limits = {}) {
    plan_.inputs = {pin(dir_.write("items.pdf", pdf))};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("convert.pdf.xlsx");
    context_ = core::new_job_context(plan_, limits, core::new_cancel_flag(), nullptr);
    return recover_pdf_text_with_ocr(*engine_, plan_, context_);
  }
};

std::vector<std::string> texts(const PdfPageItems& page) {
  std::vector<std::string> out;
  for (const TextItem& item : page.items) out.push_back(item.text);
  return out;
}

TEST_F(PdfTextItemsTest, WordsFromCharacters) {
  // The -1000 moves on by a full 12 points and parts C from D; D and E have nothing between them
  // and stay one word. "Outside" starts at x 400, beyond the crop box that ends at 300, and must
  // not appear.
  const std::string page = "BT /F1 12 Tf 72 700 Td (A B) Tj ET BT /F1 12 Tf 72 650 Td [(C) -1000 (D) (E)] TJ ET "
                           "BT /F1 12 Tf 400 700 Td (Outside) Tj ET";
  auto objects = qt::page_objects(1, "", {"/CropBox [0 0 300 792]"}, {"x"});
  // Index 4 is object 5, as objects count from 1.
  objects[4] = qt::stream_object("", page);
  auto result = items_of(qt::pdf_from_objects(objects));
  ASSERT_TRUE(result) << result.error().detail;
  ASSERT_EQ(result->pages.size(), 1U);
  // Words as pdftotext parts them: two one-letter words a space's width
  // apart run together, as poppler reads wide scripts.
  EXPECT_EQ(texts(result->pages[0]), (std::vector<std::string>{"AB", "C", "DE"}));
  const TextItem& a = result->pages[0].items[0];
  EXPECT_NEAR(a.left, 72, 1);
  EXPECT_NEAR(a.bottom, 92, 4);  // 792 - 700 (the baseline), y downwards
  EXPECT_DOUBLE_EQ(a.size, 12);
  EXPECT_FALSE(a.from_ocr);
  // The page is as wide as its crop box, not its media box.
  EXPECT_EQ(result->pages[0].width, 300);
  EXPECT_FALSE(result->used_ocr);
}

TEST_F(PdfTextItemsTest, RotatedPageFollowsTheDisplayedPage) {
  auto objects = qt::page_objects(1, "", {"/Rotate 90"}, {"Turned"});
  auto result = items_of(qt::pdf_from_objects(objects));
  ASSERT_TRUE(result) << result.error().detail;
  ASSERT_EQ(result->pages[0].items.size(), 1U);
  const TextItem& item = result->pages[0].items[0];
  // Text at x 72, y 700 of the box: the displayed x is the box's y.
  EXPECT_NEAR(item.left, 700, 8);
  // The word runs down the displayed page, from the box's x of 72. The upper bound allows each of
  // its six letters a full 24 points: 72 + 144 = 216.
  EXPECT_GE(item.top, 71);
  EXPECT_LT(item.top, 72 + 24 * 6);
  // A quarter turn swaps the sides, so the width is the box's height.
  EXPECT_EQ(result->pages[0].width, 792);
}

// Text turned on the displayed page is read, a line of it as one piece in
// its own order; level text, also upside down on a page turned half way,
// comes word by word.
TEST_F(PdfTextItemsTest, TurnedLinesAreOnePiece) {
  auto objects = qt::page_objects(1, "", {"/Rotate 180"}, {"x"});
  // The negative size and /Rotate 180 cancel out, so "Total 12" is level and comes as two words.
  // The second text still stands on its side after the turn and keeps its spaces in one item.
  objects[4] = qt::stream_object("", "BT /F1 -12 Tf 540 100 Td (Total 12) Tj ET "
                                     "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Axis label words) Tj ET");
  auto result = items_of(qt::pdf_from_objects(objects));
  ASSERT_TRUE(result) << result.error().detail;
  std::vector<std::string> found = texts(result->pages[0]);
  // Sorted, because the test is about how the text is cut into items and not about the order in
  // which they come.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"12", "Axis label words", "Total"}));
}

TEST_F(PdfTextItemsTest, LimitsNameThePageAndChangesAreCaught) {
  core::EngineLimits limits;
  // Room for the first two pages but not the third, so the error can show that it names the page
  // where the limit was passed.
  limits.max_output_bytes = 1300;
  auto limited = items_of(qt::pdf_from_objects(qt::page_objects(4)), limits);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(limited.error().detail, "Page 3: PDF output byte limit exceeded");

  const fs::path b = dir_.path() / "items.pdf";
  // Set before items_of writes the file; the hook runs only once the recovery is under way, after
  // the pin was taken.
  set_text_recovery_hook_for_tests([b] {
    std::ofstream out(b, std::ios::app);
    out << "\n";
  });
  auto touched = items_of(qt::pdf_from_objects(qt::page_objects(1)));
  ASSERT_FALSE(touched);
  EXPECT_EQ(touched.error().detail, "PDF changed during text recovery");
}

// Takes pixels of the raster with y downwards, as a left and top corner with a width and height.
ocr::Quad box(double left, double top, double width, double height) {
  return ocr::quad_from_box(left, top, width, height);
}

TEST(PdfOcrItems, WordsOrWholeLinesScaledToPoints) {
  ocr::OcrPage page;
  // At 144 dpi a pixel is half a point, so each length below is halved in the result.
  page.dpi = 144;
  page.raster_width = 1000;
  page.raster_height = 1000;
  ocr::Line words{"Total 12", box(100, 100, 300, 40), {}, {}, {}};
  // Boxes for single words give one item each, and the token holding only a space gives none: four
  // tokens on the page, three items.
  words.tokens = {{"Total", box(100, 100, 180, 40), ocr::BoxPrecision::word},
                  {"12", box(320, 100, 80, 40), ocr::BoxPrecision::word},
                  {" ", box(300, 100, 10, 40), ocr::BoxPrecision::word}};
  ocr::Line whole{"One line", box(100, 200, 400, 30), {}, {}, {}};
  // A token whose box covers a whole line can't be cut into words with known places, so it stays
  // one item with its space.
  whole.tokens = {{"One line", box(100, 200, 400, 30), ocr::BoxPrecision::line}};
  page.blocks = {ocr::Block{ocr::BlockKind::text, {}, {words, whole}}};
  auto items = ocr_page_items(page, standard_budget(), "a.pdf");
  ASSERT_TRUE(items) << items.error().detail;
  ASSERT_EQ(items->size(), 3U);
  // Left 100 becomes 50 and right 100 + 180 = 280 becomes 140; top 100 becomes 50 and bottom 140
  // becomes 70. The size is the height of the box, 40 pixels or 20 points.
  EXPECT_EQ((*items)[0], (TextItem{"Total", 50, 50, 140, 70, 20, true}));
  EXPECT_EQ((*items)[1].text, "12");
  EXPECT_EQ((*items)[2], (TextItem{"One line", 50, 100, 250, 115, 15, true}));

  // The box ends at 900 + 200 = 1100, past the raster width of 1000, and is refused instead of
  // being cut to fit. The line has no tokens, so it is its own box that is judged.
  page.blocks[0].lines = {ocr::Line{"Off", box(900, 100, 200, 40), {}, {}, {}}};
  auto outside = ocr_page_items(page, standard_budget(), "a.pdf");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(outside.error().detail, "invalid OCR text box");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
