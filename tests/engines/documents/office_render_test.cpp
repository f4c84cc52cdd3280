// Office documents to PDF and images over the built PDFium, with the
// stand-in helper drawing the PDF: what the helper receives, the Word version
// of text sources, the nested render, the refusals, and the folders left
// clean after every outcome.
#include "engines/documents/office_render.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/catalog/operation_catalog.h"
#include "engines/documents/office_keywords.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using core::ErrorKind;

// Sets LC_ALL for one test and puts the old value back.
class LocaleScope {
 public:
  explicit LocaleScope(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", value, 1);
  }
  ~LocaleScope() {
    if (old_)
      ::setenv("LC_ALL", old_->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> old_;
};

class OfficeRender : public ::testing::Test {
 protected:
  // Runs `operation` on `name` holding `bytes`, the stand-in acting on
  // `script` (after recording what it received).
  core::Result<core::EngineOutput> run(std::string_view operation, const std::string& name, const std::string& bytes,
                                       const std::string& script = "", const DocumentsEngine* engine = nullptr) {
    source_ = in_.write(name, bytes);
    source_bytes_ = bytes;
    out_.write("standin.script", "record " + seen_.path().string() + "\n" + script);
    plan_.inputs = {qt::pin(source_)};
    plan_.destination = out_.path();
    plan_.operation = core::find_operation(operation);
    EXPECT_NE(plan_.operation, nullptr) << operation;
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return office_to_pdf_job(engine ? *engine : engine_, plan_, context_);
  }

  std::string seen_request() const { return qt::read_file(seen_ / "request.json"); }
  std::string seen_input() const { return qt::read_file(seen_ / "input"); }

  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : context_.job_notes) texts.push_back(note.message);
    return texts;
  }

  // The destination holds the script and, when given, the staged output;
  // the source is unchanged.
  void expect_clean(std::optional<fs::path> staged = std::nullopt) {
    for (const auto& entry : fs::directory_iterator(out_.path())) {
      if (staged && entry.path() == *staged) continue;
      EXPECT_EQ(entry.path().filename(), "standin.script");
    }
    EXPECT_EQ(qt::read_file(source_), source_bytes_);
  }

  static std::shared_ptr<const pdf::PdfEngine> pdf_engine() {
    return pdf::new_pdf_engine(pdf::PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false});
  }

  DocumentsEngine engine_{fs::path(QV_DOC_HELPER_STANDIN), pdf_engine()};
  qt::TempDir in_;
  qt::TempDir out_;
  qt::TempDir seen_;
  fs::path source_;
  std::string source_bytes_;
  core::PlannedJob plan_;
  core::JobContext context_;
};

TEST_F(OfficeRender, OfficeSourceGoesUnchangedAndThePdfIsStaged) {
  const std::string docx = "PK\x03\x04 a Word package stands here";
  auto output = run("convert.docx.pdf", "report.docx", docx);
  ASSERT_TRUE(output) << output.error().detail;
  auto& staged = std::get<core::StagedFileOutput>(*output).file;
  EXPECT_EQ(staged.format, "pdf");
  EXPECT_EQ(seen_input(), docx);
  const std::string request = seen_request();
  EXPECT_NE(request.find("\"kind\":\"office_to_pdf\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"input_format\":\"docx\""), std::string::npos) << request;
  EXPECT_NE(request.find("/input.docx\""), std::string::npos) << request;
  EXPECT_NE(request.find("/report.pdf\""), std::string::npos) << request;
  EXPECT_TRUE(context_.job_notes.empty());
  const auto& check = std::get<core::CustomValidator>(staged.validator).validator;
  auto checked = check->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  EXPECT_TRUE(checked) << checked.error().detail;
  EXPECT_TRUE(qt::read_file(staged.file.path()).starts_with("%PDF-"));
  expect_clean(staged.file.path());

  // A name whose request file would not fit a file name still converts.
  auto long_name = run("convert.docx.pdf", std::string(245, 'a') + ".docx", docx);
  ASSERT_TRUE(long_name) << long_name.error().detail;
  EXPECT_NE(seen_request().find("/document.pdf\""), std::string::npos) << seen_request();
}

TEST_F(OfficeRender, TextSourcesGoThroughAWordVersionSizedForTheRegion) {
  struct Case {
    const char* locale;
    const char* page;  // the page width in twips
  };
  for (const Case& c : {Case{"en_US.UTF-8", "w:w=\"12240\""}, Case{"de_DE.UTF-8", "w:w=\"11906\""}}) {
    SCOPED_TRACE(c.locale);
    LocaleScope locale(c.locale);
    auto output = run("convert.md.pdf", "notes.md", "---\ntitle: Kept out\n---\n# Heading\n\nBody ![pic](a.png)\n");
    ASSERT_TRUE(output) << output.error().detail;
    const std::string word = seen_input();
    EXPECT_TRUE(word.starts_with("PK\x03\x04"));
    EXPECT_NE(word.find(c.page), std::string::npos);
    EXPECT_NE(word.find("Heading"), std::string::npos);
    EXPECT_EQ(word.find("Kept out"), std::string::npos);
    EXPECT_NE(seen_request().find("\"input_format\":\"docx\""), std::string::npos);
    EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kLinkedImagesNote), std::string(kWordVersionNote)}));
    expect_clean(std::get<core::StagedFileOutput>(*output).file.file.path());
  }
  auto text = run("convert.txt.pdf", "plain.txt", "one\ntwo\n\nthree\n", "warn Fonts were substituted\n");
  ASSERT_TRUE(text) << text.error().detail;
  EXPECT_NE(seen_input().find("three"), std::string::npos);
  EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kWordVersionNote), "Fonts were substituted"}));
  EXPECT_EQ(context_.job_notes.back().code, core::ReportNoteCode::LossyConversion);
}

TEST_F(OfficeRender, PagesSourcesAreReadThroughTheHelperFirst) {
  auto output = run("convert.pages.pdf", "letter.pages", "PK\x03\x04 pages");
  ASSERT_TRUE(output) << output.error().detail;
  // The last request is the rendering of the Word version of the helper's Markdown.
  EXPECT_NE(seen_request().find("\"input_format\":\"docx\""), std::string::npos);
  EXPECT_NE(seen_input().find("Stand-in text"), std::string::npos);
  EXPECT_EQ(notes(), std::vector<std::string>{std::string(kWordVersionNote)});
  expect_clean(std::get<core::StagedFileOutput>(*output).file.file.path());
}

TEST_F(OfficeRender, ImageTargetsAreTheNestedJobsPages) {
  for (const char* target : {"png", "jpg"}) {
    SCOPED_TRACE(target);
    auto output = run(std::string("convert.pptx.") + target, "deck.pptx", "PK\x03\x04 slides", "pdf Slide one\n");
    ASSERT_TRUE(output) << output.error().detail;
    auto& pages = std::get<core::StagedFilesOutput>(*output).outputs;
    EXPECT_EQ(pages.root().parent_path(), out_.path());
    ASSERT_EQ(pages.entries.size(), 1u);
    EXPECT_EQ(pages.entries[0].format, target);
    EXPECT_NE(seen_request().find("\"input_format\":\"pptx\""), std::string::npos);
    for (const auto& entry : fs::directory_iterator(out_.path()))
      EXPECT_TRUE(entry.path() == pages.root() || entry.path().filename() == "standin.script") << entry.path();
  }
}

TEST_F(OfficeRender, FailuresLeaveNothingBehind) {
  // A PDF the PDF engine cannot open fails every target with its error.
  const std::string broken = in_.write("broken.pdf", "%PDF-1.4\nnot really\n").string();
  for (const char* id : {"convert.docx.pdf", "convert.docx.png"}) {
    SCOPED_TRACE(id);
    auto output = run(id, "report.docx", "PK\x03\x04", "copy " + broken + "\n");
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, ErrorKind::DecodeFailed) << output.error().detail;
    expect_clean();
  }
  // A helper that answers an error.
  auto failed = run("convert.xlsx.pdf", "book.xlsx", "PK\x03\x04",
                    R"(respond {"version":3,"status":"error","warnings":[],"needs_ocr":false,)"
                    R"("error":{"code":"conversion","message":"LibreOffice could not open the workbook"}})"
                    "\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().path, source_);
  expect_clean();
}

TEST_F(OfficeRender, RefusalsComeBeforeAnyFolder) {
  const DocumentsEngine no_helper{std::nullopt, pdf_engine()};
  for (const char* id : {"convert.docx.pdf", "convert.md.png", "convert.epub.pdf"}) {
    auto output = run(id, "a.docx", "x", "", &no_helper);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, ErrorKind::UnsupportedConversion);
    EXPECT_EQ(output.error().detail, kHelperReason);
    expect_clean();
  }
  EXPECT_FALSE(fs::exists(seen_ / "request.json"));

  plan_.inputs.clear();
  auto missing = office_to_pdf_job(engine_, plan_, context_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(missing.error().detail, "Missing Office input");
  EXPECT_EQ(missing.error().path, out_.path());
}

TEST(OfficeKeywords, CommasAndSemicolonsDivideThemAndBlanksDoNot) {
  const auto properties = [](std::string_view keywords) {
    return "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
           "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>" +
           std::string(keywords) + "</cp:coreProperties>";
  };
  const struct {
    std::string xml;
    std::vector<std::string> keywords;
  } cases[] = {
      {properties("<cp:keywords>keyword 1, keyword 2;keyword 3</cp:keywords>"), {"keyword 1", "keyword 2", "keyword 3"}},
      {properties("<cp:keywords> harbour ,, boat &amp; sea </cp:keywords>"), {"harbour", "boat & sea"}},
      {properties("<cp:keywords/>"), {}},
      {properties(""), {}},
      {properties("<keywords>not the core property</keywords>"), {}},
  };
  for (const auto& c : cases) {
    const auto read = office_core_keywords(c.xml, "report.docx");
    ASSERT_TRUE(read) << c.xml;
    EXPECT_EQ(*read, c.keywords) << c.xml;
  }
  EXPECT_FALSE(office_core_keywords("<cp:keywords>", "report.docx"));
}

}  // namespace
}  // namespace quorvanta::engines::documents
