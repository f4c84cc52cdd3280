// The documents engine: finding the helper, the operation-id tests, routing,
// the capability report and the system text conversion.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/rtfd_package.h"
#include "engines/documents/system_text.h"
#include "tests/engines/documents/documents_run_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// An environment for the finder. nullopt means the variable is unset, which differs from any set
// value, and every other name reads as unset. The returned pointer belongs to the string captured
// in the lambda, so it is valid only while that copy of the reader lives.
EnvironmentReader env_with(std::optional<std::string> helper) {
  return [helper](const char* name) -> const char* {
    if (std::string_view(name) == "QUORVANTA_DOC_HELPER" && helper) return helper->c_str();
    return nullptr;
  };
}

// Writes a small shell script and makes it executable. The mode has to be set because the finder
// is tested on files that can be run.
fs::path executable_file(const testing::TempDir& dir, std::string_view name) {
  const fs::path path = dir.write(name, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(DocHelperDiscovery, VariableWinsEvenWhenUnusable) {
  const testing::TempDir dir;
  const fs::path beside = executable_file(dir, "quorvanta-doc-helper");
  // Only the program's folder matters here: this file is never created, and the finder looks
  // beside it.
  const fs::path program = dir / "quorvanta";
  const fs::path other = executable_file(dir, "other-helper");
  fs::create_directory(dir / "folder");
  // No `variable` means it is unset, and no `expected` means that no helper may be found.
  struct Case {
    std::optional<std::string> variable;
    std::optional<fs::path> expected;
  };
  // The first four values are set but unusable: a relative name, one with no text, a folder and a
  // path that does not exist. Each must give no helper even though a good one lies beside the
  // program. That one is found only in the last case, where the variable is unset.
  const Case cases[] = {
      {"helper", std::nullopt},
      {"", std::nullopt},
      {(dir / "folder").string(), std::nullopt},
      {(dir / "missing").string(), std::nullopt},
      {other.string(), other},
      {std::nullopt, beside},
  };
  for (const Case& c : cases) {
    const auto helper = find_doc_helper(env_with(c.variable), program);
    ASSERT_EQ(helper.has_value(), c.expected.has_value()) << c.variable.value_or("<unset>");
    if (c.expected) {
      // Canonical paths are compared because the temporary folder may be reached through a
      // symbolic link.
      EXPECT_EQ(fs::canonical(*helper), fs::canonical(*c.expected));
    }
  }
  // The candidate itself is the variable's text, unchanged.
  EXPECT_EQ(locate_doc_helper(env_with("helper"), program), fs::path("helper"));
  // With the variable unset, the candidate is the fixed helper name in the program's own folder.
  EXPECT_EQ(locate_doc_helper(env_with(std::nullopt), program), dir / "quorvanta-doc-helper");
}

TEST(DocHelperDiscovery, PathServesOnlyWhenNothingElseNamesAHelper) {
  const testing::TempDir dir;
  // The helper goes into a second folder, so the one beside the program has none and the search
  // has to go on to PATH.
  const testing::TempDir installed;
  const fs::path on_path = executable_file(installed, "quorvanta-doc-helper");
  const char* saved = ::getenv("PATH");
  // The old value is copied before the first setenv, which may invalidate the pointer getenv
  // returned.
  const std::string previous = saved ? saved : "";
  ::setenv("PATH", ("relative:" + installed.path().string()).c_str(), 1);
  // PATH starts with a relative entry here, which must not keep the absolute folder after it from
  // being searched.
  const auto found = find_doc_helper(env_with(std::nullopt), dir / "quorvanta");
  // The same PATH holds a good helper, but a set variable ends the search even when its value is
  // unusable.
  const auto named = find_doc_helper(env_with("relative-helper"), dir / "quorvanta");
  ::setenv("PATH", dir.path().c_str(), 1);
  const auto nothing = find_doc_helper(env_with(std::nullopt), dir / "quorvanta");
  ::setenv("PATH", previous.c_str(), 1);
  // The checks wait until PATH is restored. A failed ASSERT leaves the test at once and would
  // otherwise pass the changed PATH on to the tests after it.
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(fs::canonical(*found), fs::canonical(on_path));
  EXPECT_FALSE(named.has_value());
  EXPECT_FALSE(nothing.has_value());
}

TEST(DocumentOperationIds, OfficeRenderingAndExtraction) {
  struct Case {
    std::string_view id;
    bool office_render;
    bool extraction;
  };
  // An id must match as a whole: one part too many, another first word or a target in capitals
  // makes it neither kind. RTFD into PDF is not an Office rendering id, though its target is PDF.
  // Sheets extract into Markdown only, so convert.xlsx.txt is neither kind as well.
  const Case cases[] = {
      {"convert.docx.pdf", true, false},        {"convert.pages.png", true, false},
      {"convert.xlsx.pdf", true, false},        {"convert.epub.jpg", true, false},
      {"convert.ppt.pdf", true, false},         {"convert.csv.pdf", true, false},
      {"convert.rtfd.pdf", false, false},
      {"convert.docx.pdf.extra", false, false}, {"tool.docx.pdf", false, false},
      {"convert.docx.PDF", false, false},       {"convert.odt.html", false, true},
      {"convert.ppt.txt", false, true},         {"convert.epub.md", false, true},
      {"convert.xlsx.md", false, true},         {"convert.ods.md", false, true},
      {"convert.xlsx.txt", false, false},       {"convert.docx.md.x", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_office_render_op(c.id), c.office_render) << c.id;
    EXPECT_EQ(is_helper_extraction_op(c.id), c.extraction) << c.id;
  }
}

TEST(DocumentOperationIds, EbookReasons) {
  EXPECT_EQ(epub_op_unavailable_reason("convert.md.epub", false, false), std::nullopt);
  EXPECT_EQ(epub_op_unavailable_reason("convert.txt.epub", false, false), std::nullopt);
  EXPECT_EQ(epub_op_unavailable_reason("convert.rtfd.epub", false, true), std::nullopt);
  // The first flag alone does not help an RTFD package. The line before shows that the second flag
  // is the one that lifts the reason.
  EXPECT_EQ(epub_op_unavailable_reason("convert.rtfd.epub", true, false), kHelperReason);
  EXPECT_EQ(epub_op_unavailable_reason("convert.docx.epub", false, false), kHelperReason);
  EXPECT_EQ(epub_op_unavailable_reason("convert.docx.epub", false, true), std::nullopt);
}

// Where source and target point to different routes, the table fixes which one wins. An RTFD
// package keeps its own route even into Pages, while a text clipping into Pages takes the Pages
// route. Pages into PDF or a picture is Office rendering, but Pages into Word is not.
TEST(DocumentRouting, EveryDocumentIdOfTheCatalogTakesItsRow) {
  using R = DocumentRoute;
  const std::map<std::string_view, R> expected = {
      {"convert.pages.pdf", R::OfficeRender},         {"convert.pages.png", R::OfficeRender},
      {"convert.pages.jpg", R::OfficeRender},         {"convert.xlsx.pdf", R::OfficeRender},
      {"convert.docx.pdf", R::OfficeRender},          {"convert.epub.pdf", R::OfficeRender},
      {"convert.text_clipping.pages", R::PagesFamily}, {"convert.pages.docx", R::PagesFamily},
      {"convert.rtfd.pages", R::RtfdPackage},         {"convert.pdf.pages", R::PagesFamily},
      {"convert.md.docx", R::Word},                   {"convert.epub.docx", R::Word},
      {"convert.pdf.pptx", R::PdfToPptx},             {"convert.pdf.xlsx", R::PdfToXlsx},
      {"convert.text_clipping.pdf", R::TextClipping}, {"convert.text_clipping.epub", R::TextClipping},
      {"convert.pdf.docx", R::PdfToTextDocument},     {"convert.pdf.epub", R::PdfToTextDocument},
      {"convert.jpg.docx", R::ImagesToWord},          {"convert.png.docx", R::ImagesToWord},
      {"convert.rtfd.epub", R::RtfdPackage},          {"convert.md.epub", R::Ebook},
      {"convert.xlsx.md", R::HelperExtraction},       {"convert.docx.txt", R::HelperExtraction},
      {"convert.ppt.html", R::HelperExtraction},      {"convert.rtfd.pdf", R::RtfdPackage},
      {"convert.rtfd.txt", R::RtfdPackage},           {"convert.rtfd.jpg", R::RtfdPackage},
      {"convert.ppt.pdf", R::OfficeRender},           {"convert.ppt.png", R::OfficeRender},
      {"convert.csv.pdf", R::OfficeRender},           {"convert.ods.pdf", R::OfficeRender},
  };
  // Counts the expected ids met in the catalog. Without it, an id that had been dropped from the
  // catalog, or moved to another domain, would pass unchecked.
  std::size_t seen = 0;
  for (const core::OperationRecord& row : core::operation_catalog()) {
    if (row.domain != core::domain::kDocuments) continue;
    const R route = route_document_op(row.id);
    if (auto it = expected.find(row.id); it != expected.end()) {
      // Rows without an entry in the table are still routed, but their route is not compared.
      EXPECT_EQ(route, it->second) << row.id;
      ++seen;
    }
  }
  EXPECT_EQ(seen, expected.size()) << "an expected id is missing from the documents rows";
  // SystemText is also the answer for an id that no other route takes, so it does not show that
  // the id exists.
  EXPECT_EQ(route_document_op("convert.docx.pdf.extra"), R::SystemText);
  EXPECT_EQ(route_document_op("no.such.id"), R::SystemText);
}

// ----- capability report -----------------------------------------------------

core::EngineDescriptor pdf_stub(bool rendering, std::optional<std::string> md_note) {
  // Describes a PDF engine by the two facts these tests vary: PDF rendering counts as present when
  // convert.pdf.png is served, and a limit on reading PDF text shows as the note on
  // convert.pdf.md.
  core::EngineDescriptor pdf;
  if (rendering) pdf.operations.emplace("convert.pdf.png");
  if (md_note) pdf.notes.emplace("convert.pdf.md", *md_note);
  return pdf;
}

// nullopt means the id has no note at all.
std::optional<std::string> note_of(const core::EngineDescriptor& d, std::string_view id) {
  if (auto it = d.notes.find(id); it != d.notes.end()) return it->second;
  return std::nullopt;
}

TEST(DocumentCapabilities, PagesAvailability) {
  // The three flags stand for the system service, the helper and PDF rendering, in that order, and
  // nullopt means available. Pages into Word needs only the helper.
  EXPECT_EQ(pages_op_availability("convert.pages.docx", false, true, false), std::nullopt);
  EXPECT_EQ(pages_op_availability("convert.pdf.pages", false, true, false), kRenderingReason);
  EXPECT_EQ(pages_op_availability("convert.pdf.pages", false, true, true), std::nullopt);
  EXPECT_EQ(pages_op_availability("convert.rtfd.pages", false, true, true), std::nullopt);
  // A picture of a Pages document needs all three here. Lacking the system service is reported
  // even with the helper and rendering present.
  EXPECT_EQ(pages_op_availability("convert.pages.jpg", false, true, true), kSystemReason);
  EXPECT_EQ(pages_op_availability("convert.pages.jpg", true, true, false), kRenderingReason);
  EXPECT_EQ(pages_op_availability("convert.pages.jpg", true, true, true), std::nullopt);
  // Without the helper, the helper is the reason given, even when the other two are there.
  for (std::string_view id : {"convert.pages.docx", "convert.rtfd.pages", "convert.pdf.pages"})
    EXPECT_EQ(pages_op_availability(id, true, false, true), kHelperReason) << id;
}

// Reasons that hold whatever this build carries, for helper × rendering.
TEST(DocumentCapabilities, ReasonsForHelperAndRendering) {
  // Goes in as the PDF engine's note on convert.pdf.md and is expected back, word for word, on
  // conversions that read a PDF.
  const std::string p_note = "Text recognition isn't included in this build";
  struct Case {
    bool helper;
    bool rendering;
    std::optional<std::string> p;
    std::map<std::string_view, std::optional<std::string_view>> notes;  // none: neither served nor noted
  };
  const std::string_view helper = kHelperReason, render = kRenderingReason;
  // The rows also fix which reason comes first. Without a helper, that is the reason even where
  // rendering is present. When the PDF engine has a note of its own, it goes before the rendering
  // reason for PDF sources, while convert.docx.pdf still names rendering. Into Pages, the Pages
  // note replaces the PDF engine's.
  const Case cases[] = {
      {false, true, std::nullopt,
       {{"convert.docx.pdf", helper}, {"convert.pptx.pdf", helper}, {"convert.rtf.docx", helper},
        {"convert.docx.md", helper}, {"convert.xlsx.pdf", helper}, {"convert.docx.epub", helper},
        {"convert.md.pages", helper}, {"convert.pages.pdf", helper}, {"convert.pdf.docx", std::nullopt},
        {"convert.rtfd.docx", helper}, {"convert.rtfd.epub", helper}, {"convert.text_clipping.png", helper},
        {"convert.ppt.pdf", helper}, {"convert.ppt.png", helper}, {"convert.csv.pdf", helper}}},
      {true, false, std::nullopt,
       {{"convert.docx.pdf", render}, {"convert.pptx.pdf", render}, {"convert.xlsx.pdf", render},
        {"convert.pdf.docx", render}, {"convert.pdf.pptx", render}, {"convert.pdf.pages", render},
        {"convert.pages.pdf", render}, {"convert.pages.jpg", render}, {"convert.rtfd.pages", kPagesNote},
        {"convert.rtfd.pdf", render}, {"convert.text_clipping.pdf", render}, {"convert.rtfd.md", std::nullopt},
        {"convert.md.pages", kPagesNote}, {"convert.pages.docx", kPagesNote},
        {"convert.docx.md", std::nullopt}, {"convert.ppt.pdf", render}, {"convert.ods.pdf", render}}},
      {true, false, p_note,
       {{"convert.pdf.docx", p_note}, {"convert.pdf.xlsx", p_note}, {"convert.pdf.pptx", p_note},
        {"convert.docx.pdf", render}}},
      {true, true, p_note,
       {{"convert.pdf.docx", p_note}, {"convert.pdf.xlsx", p_note}, {"convert.docx.pdf", std::nullopt},
        {"convert.pdf.pages", kPagesNote}, {"convert.pages.pdf", std::nullopt},
        {"convert.rtfd.pages", kPagesNote}, {"convert.rtfd.pdf", kLayoutNote},
        {"convert.text_clipping.jpg", kLayoutNote}}},
  };
  for (const Case& c : cases) {
    // The last argument says whether the system service is there. It is off for all these cases,
    // and the next test turns it on.
    const auto d = document_capabilities(c.helper, pdf_stub(c.rendering, c.p), false);
    for (const auto& [id, note] : c.notes) {
      // This compares the note only. An id expected to have none may well be served, as
      // convert.docx.pdf is with both helper and rendering. What is served is checked below.
      EXPECT_EQ(note_of(d, id), note ? std::optional<std::string>(*note) : std::nullopt)
          << id << " helper=" << c.helper << " rendering=" << c.rendering;
    }
    // Of what this build carries, e-books and Word documents from text,
    // Markdown and pictures, and text clippings into text, Markdown, HTML,
    // Word and EPUB run everywhere; with a helper, the extraction and the
    // other e-books and Word documents and RTFD packages too; with PDF
    // rendering, PDF into Word, EPUB, Excel and PowerPoint; with both, Office
    // rendering, RTFD packages and clippings into PDF and pictures included.
    std::set<std::string> served = {"convert.md.epub",  "convert.txt.epub", "convert.md.docx",
                                    "convert.txt.docx", "convert.jpg.docx", "convert.png.docx",
                                    "convert.text_clipping.docx", "convert.text_clipping.txt",
                                    "convert.text_clipping.md", "convert.text_clipping.html",
                                    "convert.text_clipping.epub"};
    // PDF sources need rendering but no helper, so this block stands outside the one for the
    // helper.
    if (c.rendering) served.insert({"convert.pdf.docx", "convert.pdf.epub", "convert.pdf.xlsx", "convert.pdf.pptx"});
    if (c.helper) {
      std::size_t extraction = 0;
      for (const core::OperationRecord& row : core::operation_catalog())
        if (is_helper_extraction_op(row.id)) served.emplace(row.id), ++extraction;
      // Eight document sources into three targets make 24, and three sheets into Markdown bring it
      // to 27. The ids come from the catalog, so a new extraction row changes this number, and the
      // count in the test of the built program with it.
      EXPECT_EQ(extraction, 27u);
      served.insert({"convert.docx.epub", "convert.rtf.epub", "convert.rtf.docx", "convert.epub.docx"});
      // RTFD packages take the RTF road.
      served.insert({"convert.rtfd.txt", "convert.rtfd.md", "convert.rtfd.html", "convert.rtfd.docx",
                     "convert.rtfd.epub", "convert.rtfd.pages"});
      // Out of and into Pages through the helper's Pages reader and writer.
      served.insert({"convert.pages.md", "convert.pages.txt", "convert.pages.html", "convert.pages.docx",
                     "convert.pages.epub", "convert.md.pages", "convert.txt.pages", "convert.docx.pages",
                     "convert.rtf.pages", "convert.epub.pages", "convert.text_clipping.pages"});
      // PDF into Pages needs both: rendering to read the PDF and the helper to write the Pages
      // document.
      if (c.rendering) served.insert("convert.pdf.pages");
    }
    // Office rendering needs both, the Pages sources included.
    if (c.helper && c.rendering) {
      std::size_t rendering = 0;
      for (const core::OperationRecord& row : core::operation_catalog())
        if (is_office_render_op(row.id)) served.emplace(row.id), ++rendering;
      // These ids are added by hand because the loop takes only ids that is_office_render_op
      // accepts, and it refuses RTFD into PDF.
      served.insert({"convert.rtfd.pdf", "convert.rtfd.jpg", "convert.rtfd.png", "convert.text_clipping.pdf",
                     "convert.text_clipping.jpg", "convert.text_clipping.png"});
      // PowerPoint 97 and the sheets through their Office Open XML form too.
      EXPECT_EQ(rendering, 27u);
    }
    // The whole sets are compared, so an operation served by mistake fails as surely as a missing
    // one. The PDF engine's note changes no set: the two cases with a helper and no rendering
    // expect the same operations.
    EXPECT_EQ(std::set<std::string>(d.operations.begin(), d.operations.end()), served);
    // The display text names the helper's engine in every case, the one without a helper included.
    EXPECT_NE(d.display.find("apple-documents"), std::string::npos);
    // Only catalog ids are noted.
    for (const auto& [id, note] : d.notes) EXPECT_NE(core::find_operation(id), nullptr) << id;
  }
}

TEST(DocumentCapabilities, SystemServiceLeavesPagesRenderingToOfficeRendering) {
  // With the system service, Office rendering re-decides the Pages and RTFD
  // rendering ids: never the Pages note, never the layout note.
  const auto d = document_capabilities(true, pdf_stub(true, std::nullopt), true);
  EXPECT_TRUE(d.operations.contains("convert.pages.pdf"));
  EXPECT_EQ(note_of(d, "convert.pages.pdf"), std::nullopt);
  EXPECT_EQ(note_of(d, "convert.rtfd.pages"), std::string(kPagesNote));
  EXPECT_EQ(note_of(d, "convert.rtfd.pdf"), std::string(kLayoutNote));
  EXPECT_TRUE(d.operations.contains("convert.rtfd.pdf"));
  EXPECT_TRUE(d.operations.contains("convert.rtfd.docx"));
  EXPECT_TRUE(d.operations.contains("convert.ppt.pdf"));
  // Without rendering, these ids carry the rendering reason in place of the layout note, system
  // service or not.
  const auto no_render = document_capabilities(true, pdf_stub(false, std::nullopt), true);
  EXPECT_EQ(note_of(no_render, "convert.rtfd.jpg"), std::string(kRenderingReason));
  EXPECT_EQ(note_of(no_render, "convert.text_clipping.png"), std::string(kRenderingReason));
}

// ----- dispatch and the system text conversion -------------------------------

using quorvanta::testing::pin;

// Inputs and outputs lie in separate folders, so an empty listing of the output folder proves that
// a refused job wrote nothing.
class DocumentsRun : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(const DocumentsEngine& engine, std::string_view operation,
                                       std::vector<core::IntakeRecord> inputs) {
    return testing::run_document_job(engine, operation, std::move(inputs), out_.path()).output;
  }
  // Compares kind, text and path, since refusals of the same kind differ in the other two. The
  // success check is an ASSERT because error() may be read only when there is no value.
  static void expect_error(const core::Result<core::EngineOutput>& output, ErrorKind kind, std::string_view detail,
                           const fs::path& path) {
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, kind) << output.error().detail;
    EXPECT_EQ(output.error().detail, detail);
    EXPECT_EQ(output.error().path, path);
  }

  testing::TempDir in_;
  testing::TempDir out_;
  const std::shared_ptr<const DocumentsEngine> without_helper_ = engine_with(std::nullopt);
  // Any path makes the engine count as having a helper. The one test that uses this engine ends at
  // the missing input, so the program's behaviour plays no part.
  const std::shared_ptr<const DocumentsEngine> with_helper_ = engine_with(fs::path("/bin/true"));

  static std::shared_ptr<const DocumentsEngine> engine_with(std::optional<fs::path> helper) {
    return std::make_shared<const DocumentsEngine>(std::move(helper), nullptr);
  }
};

TEST_F(DocumentsRun, RtfdPackagesNeedTheHelperAndWriteNothingWithoutIt) {
  // An RTFD document is a folder with its text in TXT.rtf, so the folder itself is what gets
  // pinned as the input.
  fs::create_directory(in_ / "notes.rtfd");
  in_.write("notes.rtfd/TXT.rtf", "{\\rtf1 hi}");
  const auto rtfd = pin(in_ / "notes.rtfd");
  for (std::string_view id : {"convert.rtfd.docx", "convert.rtfd.pdf", "convert.rtfd.txt", "convert.rtfd.html",
                              "convert.rtfd.md", "convert.rtfd.jpg", "convert.rtfd.png", "convert.rtfd.epub"}) {
    SCOPED_TRACE(id);
    // The error names the package itself. The refusals of e-books and extractions, tested below,
    // name the output folder instead.
    expect_error(run(*without_helper_, id, {rtfd}), ErrorKind::UnsupportedConversion, kHelperReason, rtfd.path);
  }
  EXPECT_TRUE(out_.listing().empty());
  // The source package must also be left as it was.
  EXPECT_EQ(testing::read_file(in_ / "notes.rtfd/TXT.rtf"), "{\\rtf1 hi}");
  // The note's wording changes with the count: "1 picture was" but "2 pictures were".
  EXPECT_EQ(rtfd_attachments_note(1), "1 picture was not included");
  EXPECT_EQ(rtfd_attachments_note(2), "2 pictures were not included");
}

TEST_F(DocumentsRun, MissingInputComesFirst) {
  // With an input, this same id on this same engine gives the helper reason, as the test above
  // shows. The missing input therefore has to be checked first. There is no input path to name, so
  // the error carries the output folder.
  expect_error(run(*without_helper_, "convert.rtfd.pdf", {}), ErrorKind::UnsupportedInput, "missing document input",
               out_.path());
  // The plan gets a destination and an operation but no input, and goes straight to the conversion
  // without passing through the engine's dispatch.
  core::PlannedJob plan;
  plan.destination = out_.path();
  plan.operation = core::find_operation("convert.ppt.pdf");
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The inline text does not stand in for an input: the conversion must still refuse a plan that
  // has none, even with a helper set.
  const auto direct = convert_text_document(*with_helper_, plan, context, InlineSource{"txt", "hello"});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().detail, "missing document input");
}

TEST_F(DocumentsRun, DispatchReasonsOfEbooksAndExtraction) {
  // One letter is enough for a file here, because the refusal rests on the missing helper and not
  // on what the document holds.
  const auto doc = pin(in_.write("a.docx", "x"));
  expect_error(run(*without_helper_, "convert.docx.epub", {doc}), ErrorKind::UnsupportedConversion, kHelperReason,
               out_.path());
  // Both refusals are of the same kind, but an extraction gives the short text and an e-book the
  // longer reason, so the two constants cannot be swapped.
  expect_error(run(*without_helper_, "convert.docx.txt", {doc}), ErrorKind::UnsupportedConversion,
               kHelperMissingShort, out_.path());
  EXPECT_TRUE(out_.listing().empty());
}

}  // namespace
}  // namespace quorvanta::engines::documents
