// PDF into a workbook, a book and a Word document over the built PDFium
// without OCR: sheets per page, notes, the read-back check and its refusals,
// the byte budget, page breaks and the text allocation limit.
#include "engines/documents/pdf_to_office.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/catalog/operation_catalog.h"
#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"
#include "engines/documents/documents_engine.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
namespace sh = core::sheet;
using core::ErrorKind;

// One self-contained text object at (x, y), measured in points from the page's lower left, so a
// larger y stands higher up. The text goes unescaped into a PDF literal string: a parenthesis in
// it must arrive with its backslash, as in "\\(12\\)".
std::string text_at(double x, double y, const std::string& text) {
  return "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET ";
}

// A header and three rows of two columns; B4 holds 7.
std::string table_page() {
  // Rows step down 14 points from y = 700 to y = 658, and each row's two cells share one y. The
  // amounts cover three ways to write a number: grouped digits with decimals, a negative in
  // parentheses and a plain integer.
  return text_at(72, 700, "Item") + text_at(300, 700, "Amount") + text_at(72, 686, "Apples") +
         text_at(300, 686, "1,234.50") + text_at(72, 672, "Pears") + text_at(300, 672, "\\(12\\)") +
         text_at(72, 658, "Plums") + text_at(300, 658, "7");
}

// Each string becomes the content of one letter-size page, in order; an empty string gives a page
// with nothing drawn on it.
std::string pdf_of(const std::vector<std::string>& contents) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const std::string& content : contents) pages.emplace_back(qt::kLetterBox, content);
  return qt::make_test_pdf(pages);
}

class PdfToOffice : public ::testing::Test {
 protected:
  // Runs one conversion through the engine and leaves its plan and context in the fixture, where
  // notes() and read_back() look for them. A second run replaces the context, so ask for a job's
  // notes before starting the next one.
  core::Result<core::StagedFile> run(std::string_view operation, const std::string& pdf,
                                     core::EngineLimits limits = {}) {
    const fs::path source = dir_.write("figures.pdf", pdf);
    plan_.inputs = {qt::pin(source)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    plan_.params.emplace("language", core::ParamValue::of_choice("eng"));
    context_ = core::new_job_context(plan_, limits, core::new_cancel_flag(), nullptr);
    auto output = execute_document_op(engine_, plan_, context_);
    if (!output) return std::unexpected(output.error());
    // The staged file is moved out of the output, so the caller owns it and must keep it alive
    // while its descriptor or its validator is in use.
    return std::move(std::get<core::StagedFileOutput>(*output).file);
  }

  // Runs the validator the staged file carries on that file's own descriptor. Tests call it a
  // second time to build the failure message.
  core::Result<void> check(const core::StagedFile& staged) {
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    return validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  }

  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : context_.job_notes) texts.push_back(note.message);
    return texts;
  }

  // Needs a run() before it, since the reading budget comes from context_. A failed read marks the
  // test as failed and returns a workbook with no sheets, so callers assert the sheet count before
  // they index into it.
  sh::Workbook read_back(const core::StagedFile& staged) {
    core::FdDetectionFile file(staged.file.fd());
    auto read = sh::read_workbook(file, staged.file.path(), "xlsx", sh::sheet_budget_from_job(context_), true);
    EXPECT_TRUE(read) << read.error().detail;
    return read ? *read : sh::Workbook{};
  }

  DocumentsEngine engine_{std::nullopt, pdf::new_pdf_engine(pdf::PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false})};
  qt::TempDir dir_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

// Matches a whole message, not a part of one.
bool has_note(const std::vector<std::string>& notes, std::string_view text) {
  return std::ranges::find(notes, text) != notes.end();
}

TEST_F(PdfToOffice, ThreePagesWithABlankOneBecomeThreeSheets) {
  auto staged = run("convert.pdf.xlsx", pdf_of({table_page(), "", text_at(72, 700, "Closing words")}));
  ASSERT_TRUE(staged) << staged.error().detail;
  EXPECT_EQ(staged->format, "xlsx");
  ASSERT_TRUE(check(*staged)) << check(*staged).error().detail;
  const auto found = notes();
  EXPECT_TRUE(has_note(found, kTablesRebuiltNote));
  // The note counts pages from 1: the blank page is contents[1], so it is page 2.
  EXPECT_TRUE(has_note(found, "Empty pages: 2"));

  const sh::Workbook book = read_back(*staged);
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "Page 1");
  EXPECT_EQ(book.sheets[1].name, "Page 2");
  EXPECT_EQ(book.sheets[2].name, "Page 3");
  // A blank page still gets its sheet, which keeps sheet n in step with page n.
  EXPECT_TRUE(book.sheets[1].cells().empty());
  const sh::Worksheet& first = book.sheets[0];
  // find() takes a row and a column counted from 0, so (1, 1) is B2, the amount beside "Apples".
  ASSERT_NE(first.find(1, 1), nullptr);
  EXPECT_EQ(*first.find(1, 1), sh::CellValue::number(1234.5));
  // "(12)" on the page is read in the accounting manner, as minus twelve.
  EXPECT_EQ(*first.find(2, 1), sh::CellValue::number(-12));
  EXPECT_EQ(*first.find(3, 1), sh::CellValue::number(7));
  EXPECT_EQ(*first.find(3, 0), sh::CellValue::text("Plums"));
  EXPECT_EQ(*book.sheets[2].find(0, 0), sh::CellValue::text("Closing words"));
}

// A workbook of `sheets` written into a fresh file; its descriptor.
class WrittenWorkbook {
 public:
  // Truncating lets every case reuse one path without bytes left from the case before. The
  // descriptor is opened for reading too, because the validator reads the workbook back through
  // it.
  WrittenWorkbook(const fs::path& path, const sh::Workbook& book) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    core::FdZipSink sink(fd_);
    // There is no planned job here, so a bare context is filled by hand just to derive the sheet
    // budget from it.
    core::JobContext context;
    context.engine_limits = core::EngineLimits{};
    context.intake_limits = core::IntakeLimits{};
    context.started = std::chrono::steady_clock::now();
    auto written = sh::write_xlsx_package(book, sh::XlsxLayout{}, sink, path, sh::sheet_budget_from_job(context));
    EXPECT_TRUE(written) << written.error().detail;
  }
  // The descriptor lives as long as this object, so fd() must not be used after it is gone.
  ~WrittenWorkbook() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

TEST_F(PdfToOffice, TheCheckRefusesChangedWorkbooks) {
  auto staged = run("convert.pdf.xlsx", pdf_of({table_page(), text_at(72, 700, "Two")}));
  ASSERT_TRUE(staged) << staged.error().detail;
  // A reference into `staged`, which has to outlive the loop. This one validator, made with the
  // conversion, judges every rewritten workbook below.
  const auto& validator = std::get<core::CustomValidator>(staged->validator).validator;
  const sh::Workbook good = read_back(*staged);
  ASSERT_EQ(good.sheets.size(), 2u);

  struct Case {
    std::string name;
    std::function<void(sh::Workbook&)> change;
    std::string detail;
  };
  // "same" is the control: an unchanged workbook written again must pass, so the refusals come
  // from the change and not from the rewriting. set(3, 1) counts from 0 while the message counts
  // from 1, hence cell (4, 2). "typed" shows that a 7 stored as text does not pass for the number
  // 7.
  const Case cases[] = {
      {"same", [](sh::Workbook&) {}, ""},
      {"renamed", [](sh::Workbook& b) { b.sheets[1].name = "Sheet2"; }, "XLSX sheet name changed"},
      {"dropped", [](sh::Workbook& b) { b.sheets.pop_back(); }, "XLSX sheet count changed"},
      {"b4", [](sh::Workbook& b) { b.sheets[0].set(3, 1, sh::CellValue::number(8)); }, "XLSX page 1 cell (4, 2) changed"},
      {"typed", [](sh::Workbook& b) { b.sheets[0].set(3, 1, sh::CellValue::text("7")); },
       "XLSX page 1 cell (4, 2) changed"},
      {"missing", [](sh::Workbook& b) { b.sheets[1].clear_cells(); }, "XLSX page 2 cell (1, 1) changed"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that changes do not add up.
    sh::Workbook book = good;
    c.change(book);
    const WrittenWorkbook file(dir_ / "tampered.xlsx", book);
    ::lseek(file.fd(), 5, SEEK_SET);
    // The descriptor's offset was just moved to 5, so this passes for "same" only if the check
    // does not depend on where the offset stands.
    auto result = validator->validate(file.fd(), dir_ / "tampered.xlsx", core::IntakeLimits{}, {});
    if (c.detail.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().detail;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind, ErrorKind::ValidationFailed) << c.name;
      EXPECT_EQ(result.error().detail, c.detail) << c.name;
      EXPECT_EQ(result.error().operation, "convert document");
    }
  }
  const fs::path junk = dir_.write("junk.xlsx", "not a workbook");
  const int fd = ::open(junk.c_str(), O_RDONLY);
  auto unreadable = validator->validate(fd, junk, core::IntakeLimits{}, {});
  ::close(fd);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().detail.starts_with("read XLSX: ")) << unreadable.error().detail;
}

// The workbook of `sheets` through the bounded sink with `budget` bytes into
// `file`; the write error as the conversion maps it.
core::Result<void> write_bounded(const std::vector<PageSheet>& sheets, const fs::path& file, std::uint64_t budget) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  core::PlannedJob plan;
  const core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The deadline is an hour away, which leaves the byte budget as the limit under test.
  BoundedXlsxOutput sink(fd, budget, context.cancel, std::chrono::steady_clock::now() + std::chrono::hours(1), {},
                         sheets.size(), "t.pdf");
  auto written = write_page_workbook(sheets, "t", sink, "t.pdf", sh::sheet_budget_from_job(context));
  ::close(fd);
  // The sheet count goes into the mapping and comes back as the page number in the message.
  if (!written) return std::unexpected(xlsx_write_error(written.error(), sheets.size(), "t.pdf"));
  return {};
}

TEST_F(PdfToOffice, TheByteBudgetNamesTheSheetCount) {
  std::vector<PageSheet> sheets(7);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    sheets[i].cells.push_back({0, 0, 1, std::string("Title of page ") + std::to_string(i + 1)});
    sheets[i].cells.push_back({1, 1, 1, SheetNumber{1234.5, "#,##0.00"}});
    sheets[i].column_widths = {12, 8};
  }
  // A roomy budget of 1 MiB first, to learn the real size. The same sheets are then written with
  // exactly that many bytes, which is enough, and with one byte less, which is not.
  ASSERT_TRUE(write_bounded(sheets, dir_ / "a.xlsx", 1u << 20));
  const std::uint64_t size = fs::file_size(dir_ / "a.xlsx");
  EXPECT_TRUE(write_bounded(sheets, dir_ / "b.xlsx", size));
  auto over = write_bounded(sheets, dir_ / "c.xlsx", size - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().detail, "Page 7: XLSX output byte limit exceeded");
  // What was written before the refusal stays below the full size.
  EXPECT_LT(fs::file_size(dir_ / "c.xlsx"), size);
}

TEST_F(PdfToOffice, WordAndBookFromThePageTexts) {
  const std::string pdf = pdf_of({text_at(72, 700, "First page"), "", text_at(72, 700, "Third page")});
  auto docx = run("convert.pdf.docx", pdf);
  ASSERT_TRUE(docx) << docx.error().detail;
  EXPECT_EQ(docx->format, "docx");
  ASSERT_TRUE(check(*docx)) << check(*docx).error().detail;
  // Read before the EPUB run below, which replaces the context holding these notes.
  EXPECT_TRUE(has_note(notes(), "Layout, images and tables are not preserved."));

  auto epub = run("convert.pdf.epub", pdf);
  ASSERT_TRUE(epub) << epub.error().detail;
  EXPECT_EQ(epub->format, "epub");
  ASSERT_TRUE(check(*epub)) << check(*epub).error().detail;
}

TEST_F(PdfToOffice, TextOverTheAllocationShareIsRefused) {
  std::string page;
  // Nine lines of 60 characters make 540, just over the 512 the limit allows.
  for (int line = 0; line < 9; ++line) page += text_at(72, 740 - line * 14, std::string(60, 'x'));
  plan_.limits.max_decode_alloc_bytes = 64 * 1024;  // a text budget of 512 bytes
  const fs::path source = dir_.write("figures.pdf", pdf_of({page}));
  plan_.inputs = {qt::pin(source)};
  plan_.destination = dir_.path();
  plan_.operation = core::find_operation("convert.pdf.docx");
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto refused = execute_document_op(engine_, plan_, context_);
  ASSERT_FALSE(refused);
  // The PDF engine charges every extracted character against the same
  // allocation limit, so with real pages its own limit speaks first.
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  // The destination is the source's own directory, so a listing with the source alone shows that
  // the refusal left no output behind.
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"figures.pdf"});

  // The total may reach the budget but not pass it: 300 + 0 + 212 = 512 is accepted, 300 + 213 =
  // 513 is refused.
  EXPECT_TRUE(check_page_text_total({std::string(300, 'a'), "", std::string(212, 'b')}, 512, "a.pdf"));
  auto over = check_page_text_total({std::string(300, 'a'), std::string(213, 'b')}, 512, "a.pdf");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(over.error().operation, "convert document");
  EXPECT_EQ(over.error().detail, "PDF document allocation limit exceeded");
}

TEST(PdfDocumentTitle, StemOrDocument) {
  // Only the last extension is dropped.
  EXPECT_EQ(pdf_document_title("/a/report.final.pdf"), "report.final");
  // A leading dot does not start an extension, so the whole name is the stem.
  EXPECT_EQ(pdf_document_title("/a/.hidden"), ".hidden");
  // A path ending in a slash has no file name, hence the fallback title.
  EXPECT_EQ(pdf_document_title("/a/"), "document");
  // The byte FF cannot occur in UTF-8; it becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(pdf_document_title("/a/r\xFF.pdf"), "r\xEF\xBF\xBD");
}

TEST(XlsxWriteError, TheBudgetTextOrTheWritersError) {
  // Both errors here have the kind Io and the same operation, so it is the detail text that tells
  // a spent budget from another write failure. Rewording that text in the sink would turn
  // LimitsExceeded into EncodeFailed.
  const core::Error limit = core::error_new(ErrorKind::Io, "write XLSX package", "a.xlsx", "XLSX output byte limit exceeded");
  EXPECT_EQ(xlsx_write_error(limit, 7, "a.pdf").detail, "Page 7: XLSX output byte limit exceeded");
  EXPECT_EQ(xlsx_write_error(limit, 7, "a.pdf").kind, ErrorKind::LimitsExceeded);
  const core::Error other = core::error_new(ErrorKind::Io, "write XLSX package", "a.xlsx", "disk full");
  EXPECT_EQ(xlsx_write_error(other, 7, "a.pdf").kind, ErrorKind::EncodeFailed);
  EXPECT_TRUE(xlsx_write_error(other, 7, "a.pdf").detail.starts_with("write XLSX: ")) << xlsx_write_error(other, 7, "a.pdf").detail;
}

}  // namespace
}  // namespace quorvanta::engines::documents
