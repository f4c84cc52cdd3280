// The PDF engine: served operations and reasons, dispatch, output naming, the
// render-size rule, the lock and the page-image job over the built library.
#include "engines/pdf/pdf_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <optional>
#include <thread>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/pdf/pdf_render.h"
#include "ocr/ocr_service.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace qt = quorvanta::testing;

using quorvanta::testing::pin;

// The limits are 1 GiB of allocation, 16384 pixels a side and 512 MiB of output. The hour counts
// from the moment of this call, so time does not run out in a test. No cancel flag is set.
core::PdfBudget standard_budget() {
  core::PdfBudget budget;
  budget.allocation_limit = 1073741824;
  budget.max_image_side = 16384;
  budget.output_byte_limit = 536870912;
  budget.time_left = std::chrono::hours(1);
  budget.started = std::chrono::steady_clock::now();
  return budget;
}

// This engine has the library but no text recognition, which is why the capability test expects
// notes about the latter.
std::shared_ptr<const PdfEngine> engine_with_pdfium() {
  return new_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false});
}

std::shared_ptr<const PdfEngine> engine_without_pdfium() {
  return new_pdf_engine(PdfiumLocations{std::nullopt, std::nullopt, false});
}

TEST(PdfNumberedOutputName, PadsToTheTotalsDigits) {
  struct Case {
    const char* source;
    std::uint64_t index, total;
    const char* extension;
    const char* expected;
  };
  // The width is the digit count of the total: 3 of 12 gives 03 and 7 of 120 gives 007. An index
  // longer than that is not cut, as 100 of 99 shows, and a total of 0 still gives one digit. Only
  // the last extension is removed, a name that is just .pdf is kept whole, and a path without a
  // name becomes output.
  const Case cases[] = {
      {"/x/scan.final.pdf", 3, 12, "png", "scan.final-03.png"},
      {"/x/.pdf", 1, 9, "png", ".pdf-1.png"},
      {"/", 1, 9, "png", "output-1.png"},
      {"/x/report.pdf", 7, 120, "png", "report-007.png"},
      {"/x/report.pdf", 100, 99, "jpg", "report-100.jpg"},
      {"/x/noext", 1, 0, "jpg", "noext-1.jpg"},
      {"/x/letter.pdf", 10, 10, "png", "letter-10.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_numbered_output_name(c.source, c.index, c.total, c.extension), c.expected) << c.source;
  }
}

TEST(PdfLookupOutputFormat, MatchesIdsExactly) {
  auto png = pdf_lookup_output_format("png", "/x/a.pdf");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->as_str(), "png");
  // Neither case nor a trailing space is forgiven: a near miss gets the same error as an unknown
  // id.
  for (const char* id : {"PDF", "pdf ", "nope"}) {
    auto missing = pdf_lookup_output_format(id, "/x/a.pdf");
    ASSERT_FALSE(missing) << id;
    EXPECT_EQ(missing.error().kind, ErrorKind::UnsupportedConversion);
    EXPECT_EQ(missing.error().detail, "unregistered output format");
    EXPECT_EQ(missing.error().operation, "process PDF");
  }
}

TEST(PdfRenderDimensions, LimitsAndScaling) {
  struct Case {
    const char* name;
    std::uint64_t allocation;
    std::uint32_t side;
    double w, h;
    std::uint32_t width, height;
    double dpi;
    const char* error;
  };
  // The sizes fit a budget of 32 bytes a pixel. For A0, 1073741824 / 32 = 33554432 pixels, and
  // 4871 * 6887 = 33546577 just fits. The wide strip would be 60000 pixels wide at 300 DPI, so the
  // side limit brings it to 16384 and 81.92 DPI, with 81 rows. With 32 bytes the strip scales to
  // 14 pixels by less than one; the height is raised to 1, and 14 pixels no longer fit.
  const Case cases[] = {
      {"letter", 1073741824, 16384, 612, 792, 2550, 3300, 300, nullptr},
      {"A0", 1073741824, 16384, 2383.94, 3370.39, 4871, 6887, 147.1, nullptr},
      {"wide strip", 1073741824, 16384, 14400, 72, 16384, 81, 81.9, nullptr},
      {"limit 32", 32, 16384, 612, 792, 1, 1, 0, nullptr},
      {"limit 31", 31, 16384, 612, 792, 0, 0, 0, "no PDF render allocation budget"},
      {"side 0", 1073741824, 0, 612, 792, 0, 0, 0, "no PDF render allocation budget"},
      {"14 x 1 over 32 bytes", 32, 16384, 14400, 72, 0, 0, 0, "PDF allocation limit exceeded"},
      {"zero width", 1073741824, 16384, 0, 792, 0, 0, 0, "invalid PDF page dimensions"},
      {"negative", 1073741824, 16384, 612, -1, 0, 0, 0, "invalid PDF page dimensions"},
      {"not a number", 1073741824, 16384, NAN, 792, 0, 0, 0, "invalid PDF page dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new budget, so one case's limits cannot leak into the next.
    core::PdfBudget budget = standard_budget();
    budget.allocation_limit = c.allocation;
    budget.max_image_side = c.side;
    auto size = pdf_render_dimensions(budget, "/x/a.pdf", c.w, c.h, 300);
    // A case with an error text expects a refusal, and the loop moves on because there is no size
    // to read.
    if (c.error != nullptr) {
      ASSERT_FALSE(size);
      EXPECT_EQ(size.error().detail, c.error);
      continue;
    }
    ASSERT_TRUE(size) << size.error().detail;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    // A dpi of 0 in the table means that the resolution is not checked.
    if (c.dpi > 0) {
      // The table rounds to one decimal, so 81.92 has to match 81.9.
      EXPECT_NEAR(size->dpi, c.dpi, 0.05);
    }
  }
}

TEST(PdfEngineCapability, ServesPageImagesOnlyWithPdfium) {
  const auto without = pdf_operation_capability(*engine_without_pdfium());
  EXPECT_FALSE(without.operations.contains("convert.pdf.png"));
  // Stamping runs without PDFium; only its visual check needs it.
  EXPECT_TRUE(without.operations.contains("tool.pdf.add_watermark"));
  // An operation that is not served carries its reason in the notes under the same id.
  EXPECT_EQ(without.notes.at("convert.pdf.png"), "PDF rendering library is not installed");
  EXPECT_EQ(without.notes.at("convert.pdf.jpg"), "PDF rendering library is not installed");
  EXPECT_TRUE(without.display.ends_with("; no PDFium"));
  // The PDF tools and images to PDF need no rendering library.
  for (const char* id : {"tool.pdf.compress", "tool.pdf.organize_pages", "tool.pdf.split_pages", "tool.pdf.merge",
                         "tool.image.assemble_pdf", "convert.jpg.pdf", "convert.png.pdf", "convert.webp.pdf",
                         "convert.tiff.pdf", "convert.jxl.pdf", "convert.bmp.pdf"}) {
    EXPECT_TRUE(without.operations.contains(id)) << id;
  }

  const auto engine = engine_with_pdfium();
  const auto with = pdf_operation_capability(*engine);
  EXPECT_EQ(with.display, engine->state().description);
  // The whole set is compared, so serving one more operation, or one fewer, requires a change
  // here.
  EXPECT_EQ(with.operations,
            (std::set<std::string, std::less<>>{"convert.pdf.png", "convert.pdf.jpg", "convert.pdf.txt", "convert.pdf.md",
                                                "convert.pdf.html", "tool.pdf.add_watermark", "tool.pdf.add_page_numbers",
                                                "tool.pdf.compress", "tool.pdf.organize_pages", "tool.pdf.split_pages",
                                                "tool.pdf.merge", "tool.image.assemble_pdf", "convert.jpg.pdf",
                                                "convert.png.pdf", "convert.webp.pdf", "convert.tiff.pdf",
                                                "convert.jxl.pdf", "convert.bmp.pdf"}));
  // Page texts are served without OCR too, with the reason scanned pages stay empty.
  for (const std::string id : {"convert.pdf.txt", "convert.pdf.md", "convert.pdf.html"}) {
    // A note does not mean that the operation is missing: these ids are in the served set above
    // and have a note as well.
    EXPECT_EQ(with.notes.at(id), "Text recognition isn't included in this build") << id;
    EXPECT_EQ(without.notes.at(id), "PDF rendering library is not installed") << id;
  }
  // Making a PDF searchable needs both the library and OCR.
  EXPECT_EQ(with.notes.at("tool.pdf.make_searchable"), "Text recognition isn't included in this build");
  EXPECT_EQ(without.notes.at("tool.pdf.make_searchable"), "PDF rendering library is not installed");
  // With recognition configured, make_searchable moves from the notes to the served operations.
  // The paths name a Tesseract installation on the machine running the test.
  ocr::OcrBackendConfig config;
  config.tesseract_program = "/usr/bin/tesseract";
  config.tessdata_dir = "/usr/share/tesseract-ocr/5/tessdata";
  const auto ocr = pdf_operation_capability(*load_pdf_engine(
      PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false}, ocr::make_ocr_service(config)));
  EXPECT_TRUE(ocr.operations.contains("tool.pdf.make_searchable"));
  EXPECT_FALSE(ocr.notes.contains("tool.pdf.make_searchable"));
  // Every other PDF operation waits for its job and says so.
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // Served operations are skipped, and so is make_searchable, whose note gives a different
    // reason. The rest of the catalog's PDF entries must carry the general one.
    if (record.domain != core::domain::kPdf || with.operations.contains(record.id) ||
        record.id == "tool.pdf.make_searchable") {
      continue;
    }
    EXPECT_EQ(with.notes.at(std::string(record.id)), "PDF operation is not implemented by this backend") << record.id;
  }
  EXPECT_FALSE(with.notes.contains("convert.pdf.png"));
  EXPECT_FALSE(with.operations.contains("tool.pdf.make_searchable"));
}

TEST(PdfMetadataEngineDescriptor, ServesOnlyPdfMetadataEditing) {
  const auto descriptor = PdfMetadataEngine().engine_describe();
  EXPECT_TRUE(descriptor.display.starts_with("PDF metadata: qpdf "));
  // The set has exactly one id, which the page engine above does not serve.
  EXPECT_EQ(descriptor.operations, (std::set<std::string, std::less<>>{"tool.pdf.edit_metadata"}));
  for (const auto& [id, reason] : descriptor.notes) EXPECT_EQ(reason, "Audio/video metadata editing is not implemented yet");
}

// Records every stage report.
struct RecordingSink : core::ProgressSink {
  // Reports are kept in order of arrival, so a test can tell which stage came first.
  std::vector<std::pair<core::JobStage, float>> reports;
  void report(core::JobStage stage, float fraction) override { reports.emplace_back(stage, fraction); }
};

// The plan, the sink and the context are members because they must outlive run: the context keeps
// a pointer to its plan, and tests read its notes and the sink's reports afterwards.
class PdfJob : public ::testing::Test {
 protected:
  core::Result<core::EngineOutput> run(const PdfEngine& engine, std::string_view operation, const fs::path& source,
                                       const core::EngineLimits& limits = {}) {
    plan_.inputs = {pin(source)};
    // The job's destination is the folder that also holds the source, so listing that folder shows
    // stray output too.
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    sink_ = std::make_shared<RecordingSink>();
    // Every run gets a new context and sink, so notes and reports belong to the latest run alone.
    context_ = core::new_job_context(plan_, limits, core::new_cancel_flag(), sink_);
    return engine.engine_run(plan_, context_);
  }

  // std::get throws if the output is of another kind, which fails the test instead of giving an
  // empty list.
  std::vector<std::string> staged_names(const core::EngineOutput& output) const {
    std::vector<std::string> names;
    for (const auto& entry : std::get<core::StagedFilesOutput>(output).outputs.entries) names.push_back(entry.path);
    return names;
  }

  qt::TempDir dir_;
  core::PlannedJob plan_;
  core::JobContext context_;
  std::shared_ptr<RecordingSink> sink_;
};

TEST_F(PdfJob, UnknownOperationReportsStageOneThenFails) {
  const fs::path source = dir_.write("a.pdf", qt::make_test_pdf({{qt::kLetterBox, qt::kHello}}));
  // This id belongs to the metadata engine. The plan can be built, and the page engine has to
  // refuse it itself.
  auto output = run(*engine_with_pdfium(), "tool.pdf.edit_metadata", source);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(output.error().detail, "PDF operation is unavailable");
  EXPECT_EQ(output.error().path, source);
  ASSERT_FALSE(sink_->reports.empty());
  // The first report comes before the operation is refused, so a failed job has still announced
  // its decode stage at 0.15.
  EXPECT_EQ(sink_->reports.front().first, core::JobStage::Decode);
  EXPECT_FLOAT_EQ(sink_->reports.front().second, 0.15F);
}

TEST_F(PdfJob, WithoutPdfiumPageImagesFail) {
  const fs::path source = dir_.write("a.pdf", qt::make_test_pdf({{qt::kLetterBox, qt::kHello}}));
  auto output = run(*engine_without_pdfium(), "convert.pdf.png", source);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().detail, "PDF rendering library is not installed");
  // The source was valid, so the missing library alone stops the job, and it must not leave a file
  // or folder behind.
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"a.pdf"});
}

TEST_F(PdfJob, RendersNumberedPagesAtTheirSizes) {
  std::vector<std::pair<std::string, std::string>> pages(3, {qt::kLetterBox, qt::kHello});
  // Only the middle page is too large, which shows that the reduced resolution applies to that
  // page and not to its neighbours.
  pages[1].first = "/MediaBox [0 0 2383.94 3370.39]";
  const fs::path source = dir_.write("letter.pdf", qt::make_test_pdf(pages));
  auto output = run(*engine_with_pdfium(), "convert.pdf.jpg", source);
  ASSERT_TRUE(output) << core::error_text(output.error());
  EXPECT_EQ(staged_names(*output), (std::vector<std::string>{"letter-1.jpg", "letter-2.jpg", "letter-3.jpg"}));
  const auto& entries = std::get<core::StagedFilesOutput>(*output).outputs.entries;
  // The validator carries the size expected of the finished file, so it has to match each page's
  // rendered size, not a common one.
  const auto& first = std::get<core::BuiltInValidator>(entries[0].validator);
  EXPECT_EQ(first.width, 2550U);
  EXPECT_EQ(first.height, 3300U);
  const auto& a0 = std::get<core::BuiltInValidator>(entries[1].validator);
  EXPECT_EQ(a0.width, 4871U);
  EXPECT_EQ(a0.height, 6887U);
  // One note for three pages: pages drawn at the full 300 DPI add none.
  ASSERT_EQ(context_.job_notes.size(), 1U);
  EXPECT_EQ(context_.job_notes[0].message, "Page 2 rendered at 147.1 DPI to stay within limits");
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);
}

TEST_F(PdfJob, OutputLimitMetWhileTheNextPageRendersEndsTheJobThere) {
  const std::pair<std::string, std::string> small{"/MediaBox [0 0 144 144]", "BT /F1 24 Tf 20 60 Td (Hello) Tj ET"};
  const fs::path one = dir_.write("one.pdf", qt::make_test_pdf({small}));
  auto single = run(*engine_with_pdfium(), "convert.pdf.jpg", one);
  ASSERT_TRUE(single) << core::error_text(single.error());
  const auto& outputs = std::get<core::StagedFilesOutput>(*single).outputs;
  // The limit below is built from the real size of one encoded page, as the encoder's output size
  // is not known beforehand. This page is the same as pages 1 and 2 of the next source.
  const std::uint64_t page_bytes = fs::file_size(outputs.root() / outputs.entries.at(0).path);
  // Page 2 passes the limit while page 3, whose box has no area, is being
  // prepared: the job fails on page 2 as one page after another would.
  const fs::path source = dir_.write(
      "letter.pdf", qt::make_test_pdf({small, small, {"/MediaBox [0 0 0 0]", qt::kHello}}));
  // Without the limit the job fails too, because of page 3, but not with the limit's message. That
  // makes the later check on the message and file name meaningful.
  auto unlimited = run(*engine_with_pdfium(), "convert.pdf.jpg", source);
  ASSERT_FALSE(unlimited);
  EXPECT_EQ(core::error_text(unlimited.error()).find("output byte limit"), std::string::npos);
  core::EngineLimits limits;
  // One and a half pages: the first page fits, and the second brings the total to two pages and
  // over the limit.
  limits.max_output_bytes = page_bytes + page_bytes / 2;
  auto output = run(*engine_with_pdfium(), "convert.pdf.jpg", source, limits);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().kind, ErrorKind::LimitsExceeded) << core::error_text(output.error());
  EXPECT_NE(core::error_text(output.error()).find("PDF output byte limit exceeded"), std::string::npos)
      << core::error_text(output.error());
  // The error must name page 2, even if the failure of page 3 is found before page 2 has been
  // written.
  EXPECT_EQ(output.error().path.filename(), "letter-2.jpg");
}

TEST_F(PdfJob, ProofDrawsEveryPageAtItsImageSizeAndKeepsNothing) {
  std::vector<std::pair<std::string, std::string>> pages(3, {qt::kLetterBox, qt::kHello});
  pages[1].first = "/MediaBox [0 0 2383.94 3370.39]";
  const fs::path source = dir_.write("letter.pdf", qt::make_test_pdf(pages));
  const auto engine = engine_with_pdfium();
  // This repeats the setup of run with a different entry point. It passes no sink, so proving must
  // also work when nobody listens to progress.
  const auto prove = [&](std::string_view operation, const fs::path& pdf) {
    plan_.inputs = {pin(pdf)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(operation);
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return prove_pdf_pages_render(*engine, plan_, context_);
  };
  auto proved = prove("convert.pdf.png", source);
  ASSERT_TRUE(proved) << core::error_text(proved.error());
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"letter.pdf"});
  // The notes of the page-image job: the large page is drawn at its image size.
  ASSERT_EQ(context_.job_notes.size(), 1U);
  EXPECT_EQ(context_.job_notes[0].message, "Page 2 rendered at 147.1 DPI to stay within limits");

  // A page that cannot be drawn, after two that can, fails the proof.
  const fs::path broken = dir_.write(
      "broken.pdf", qt::make_test_pdf({{qt::kLetterBox, qt::kHello}, {qt::kLetterBox, qt::kHello},
                                       {"/MediaBox [0 0 0 0]", qt::kHello}}));
  auto failed = prove("convert.pdf.jpg", broken);
  ASSERT_FALSE(failed);
  // The failing path is the source itself, as a proof has no output file to name.
  EXPECT_EQ(failed.error().path, broken);
  EXPECT_EQ(dir_.listing(), (std::vector<std::string>{"broken.pdf", "letter.pdf"}));

  // Text extraction draws no page images, so there is nothing to prove and the operation is
  // refused.
  auto other = prove("convert.pdf.txt", source);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, ErrorKind::UnsupportedConversion);
}

TEST(PdfRenderInto, ThreeBytesAreTheFourByteColoursWithoutAlpha) {
  const auto engine = engine_with_pdfium();
  ASSERT_TRUE(engine->state().pdfium);
  const PdfiumHandle& handle = *engine->state().pdfium;
  const PdfiumApi& api = handle.api();
  const core::PdfBudget budget = standard_budget();
  // The guard has to live until the end of the test, since all the library calls below rely on
  // holding the lock.
  auto guard = lock_pdfium(handle, budget, "/x/a.pdf");
  ASSERT_TRUE(guard);
  const std::string pdf = qt::make_test_pdf({{qt::kLetterBox, qt::kHello}});
  // The document reads from this memory and does not copy it, so the string must outlive the
  // document.
  auto document = PdfiumDocument::open(api, std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
  ASSERT_TRUE(document);
  auto page = load_page(api, *document, 0);
  ASSERT_TRUE(page);
  // At 36 DPI a letter page is 612 / 72 * 36 = 306 by 396 pixels, small enough to compare byte by
  // byte.
  const RenderSize size{306, 396, 36};
  auto rgba = render_page_to_rgba(api, page->get(), size);
  ASSERT_TRUE(rgba);
  // The buffer is tightly packed, 306 * 396 * 3 = 363528 bytes, with no padding at the row ends.
  // The index loop below depends on that.
  std::vector<std::uint8_t> rgb(std::size_t{306} * 396 * 3);
  ASSERT_TRUE(render_page_into(api, page->get(), size, 3, rgb));
  std::size_t dark = 0, differing = 0;
  // i steps through four-byte pixels and j through three-byte ones, so both point at the same
  // pixel in every round.
  for (std::size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    if (!std::equal(&rgb[j], &rgb[j] + 3, &rgba->rgba[i]) || rgba->rgba[i + 3] != 255) ++differing;
    // Two blank pages would also be equal. Counting dark pixels proves that something was drawn.
    if (rgb[j] < 128) ++dark;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(dark, 20u);  // the word is drawn
  struct Refused {
    int channels;
    std::size_t bytes;
  } refused[] = {{3, rgb.size() - 1}, {4, rgb.size()}, {2, std::size_t{306} * 396 * 2}};
  for (const Refused& r : refused) {
    std::vector<std::uint8_t> pixels(r.bytes);
    auto failed = render_page_into(api, page->get(), size, r.channels, pixels);
    ASSERT_FALSE(failed) << r.channels << " " << r.bytes;
    EXPECT_EQ(failed.error().reason, "bitmap size out of range");
  }
}

TEST_F(PdfJob, PageTreeAndLibraryDisagreeing) {
  // The tree says one page, the kids list two: qpdf follows Kids, the
  // library's count is checked against it.
  std::string pdf = qt::make_test_pdf({{qt::kLetterBox, qt::kHello}, {qt::kLetterBox, qt::kHello}});
  const auto count = pdf.find("/Count 2");
  ASSERT_NE(count, std::string::npos);
  // The replacement has the same length, so the byte offsets in the file's cross-reference table
  // still hold and the count is the only thing wrong.
  pdf.replace(count, 8, "/Count 1");
  const fs::path source = dir_.write("bad.pdf", pdf);
  auto output = run(*engine_with_pdfium(), "convert.pdf.png", source);
  // How a wrong count is read is up to the parsers. If they agree there is no disagreement to
  // test, and the test is skipped instead of failing.
  if (output) GTEST_SKIP() << "both parsers count the same pages here";
  EXPECT_EQ(output.error().detail, "PDF parsers disagree on page count");
  EXPECT_EQ(dir_.listing(), std::vector<std::string>{"bad.pdf"});
}

TEST_F(PdfJob, NestedJobStagesBesideItsOwnDestination) {
  const fs::path source = dir_.write("a.pdf", qt::make_test_pdf({{qt::kLetterBox, qt::kHello}}));
  qt::TempDir outer_dir;
  core::PlannedJob outer;
  outer.destination = outer_dir.path();
  outer.operation = core::find_operation("convert.pdf.png");
  // The context belongs to the outer job, whose destination is another folder, while the inner
  // plan is handed to the dispatch separately.
  core::JobContext context = core::new_job_context(outer, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  core::PlannedJob inner;
  inner.inputs = {pin(source)};
  inner.destination = dir_.path();
  inner.operation = core::find_operation("convert.pdf.png");
  const auto engine = engine_with_pdfium();
  auto output = dispatch_pdf_operation(*engine, inner, context);
  ASSERT_TRUE(output) << core::error_text(output.error());
  const auto& staged = std::get<core::StagedFilesOutput>(*output).outputs;
  // Staging has to follow the inner job's destination. Taking it from the context's plan would put
  // the files beside the outer one.
  EXPECT_EQ(staged.root().parent_path(), dir_.path());
  // After the nested job the context must point to the outer plan again, or the outer job would go
  // on with the wrong one.
  EXPECT_EQ(context.plan, &outer);
}

TEST(PdfRenderCheck, LetterRendersAndNonPdfFails) {
  const auto engine = engine_with_pdfium();
  ASSERT_TRUE(engine->state().pdfium);
  const std::string pdf = qt::make_test_pdf({{qt::kLetterBox, qt::kHello}});
  const core::PdfBudget budget = standard_budget();
  const auto ok = check_pdf_renders(*engine->state().pdfium, budget,
                                    std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), "/x/a.pdf");
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().detail);
  // The header is right but no document follows, so the failure comes from loading and the message
  // names the library call.
  const std::string junk = "%PDF-1.7\nthis is no document at all";
  const auto bad = check_pdf_renders(*engine->state().pdfium, budget,
                                     std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), "/x/a.pdf");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::DecodeFailed);
  EXPECT_NE(bad.error().detail.find("FPDF_LoadMemDocument64"), std::string::npos) << bad.error().detail;
}

TEST(PdfiumLock, AWaiterTakesTheLockWhenItIsLetGo) {
  const auto engine = engine_with_pdfium();
  const PdfiumHandle& handle = *engine->state().pdfium;
  std::optional<PdfiumHandle::Guard> held = handle.try_lock();
  ASSERT_TRUE(held);
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The flag is set before the guard is let go, so a waiter that has the lock must see it as
    // true. In the other order the check below could fail by chance.
    released = true;
    held.reset();
  });
  auto waited = lock_pdfium(handle, standard_budget(), "/x/a.pdf");
  // The thread is joined before any assertion that can leave the test, because destroying a
  // joinable thread ends the program.
  holder.join();
  ASSERT_TRUE(waited) << waited.error().detail;
  EXPECT_TRUE(released.load());
  // The waiter still holds the lock, so a further attempt must come back empty at once.
  EXPECT_FALSE(handle.try_lock());
}

TEST(PdfiumLock, SecondHolderWaitsAndStopsWhenCancelled) {
  const auto engine = engine_with_pdfium();
  const PdfiumHandle& handle = *engine->state().pdfium;
  auto held = handle.try_lock();
  ASSERT_TRUE(held);
  core::PdfBudget budget = standard_budget();
  // The flag is set before the thread starts, and both sides share the same budget. Its hour is
  // far longer than the 30 ms delay, so cancelling is what ends the wait.
  budget.cancel = core::new_cancel_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    core::request_cancel(budget.cancel);
  });
  auto waited = lock_pdfium(handle, budget, "/x/a.pdf");
  canceller.join();
  ASSERT_FALSE(waited);
  // The first guard is still held here, so the waiter can only have stopped without the lock, and
  // the kind must say cancelled and not out of time.
  EXPECT_EQ(waited.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(waited.error().detail, "cancellation requested");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
