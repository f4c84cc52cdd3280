// PDF into PowerPoint over the built PDFium without OCR: notes from the page
// text, picture-only pages, the slide size, the refusals, and the folder left
// clean after every outcome.
#include "engines/documents/pdf_to_powerpoint.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/document/preflight.h"
#include "core/intake/intake.h"
#include "engines/documents/pptx_validator.h"
#include "tests/engines/documents/working_folder_probe.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using core::ErrorKind;

std::string text_at(double x, double y, const std::string& text) {
  return "BT /F1 11 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET ";
}

std::string pdf_of(const std::vector<std::string>& contents, const std::string& box = qt::kLetterBox) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const std::string& content : contents) pages.emplace_back(box, content);
  return qt::make_test_pdf(pages);
}

core::JobContext plain_context() {
  // The plan is static so that it is still alive whenever the returned context is used.
  static const core::PlannedJob plan;
  return core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
}

TEST(SlideNotes, ListsTablesAndEmptyPages) {
  const core::JobContext context = plain_context();
  // Both limits are 1 MiB here, far above any of these texts. A refusal makes value() throw, which
  // fails the test.
  const auto notes = [&](std::string_view markdown) {
    return slide_notes_paragraphs(markdown, 1u << 20, 1u << 20, "a.pdf", context).value();
  };
  // Each block becomes one paragraph: the soft line break turns into a space and the emphasis
  // marks go. The numbered list keeps its own start, 3, and an empty bullet still gives the bullet
  // and a space. Table rows are joined by tabs without the dashed row, code keeps its double space
  // and final newline, and the rule at the end adds nothing.
  EXPECT_EQ(notes("# Title\n\nSome *text*\nwrapped.\n\n3. three\n4. four\n\n- a\n-\n\n> quoted\n\n"
                  "| x | y |\n|---|---|\n| 1 | 2 |\n\n```\ncode  kept\n```\n\n---\n"),
            (std::vector<std::string>{"Title", "Some text wrapped.", "3. three", "4. four", "\xE2\x80\xA2 a",
                                      "\xE2\x80\xA2 ", "quoted", "x\ty", "1\t2", "code  kept\n"}));
  // Blank input gives one empty paragraph, not an empty list, so a slide without text still has a
  // notes paragraph.
  EXPECT_EQ(notes("    "), std::vector<std::string>{""});
  EXPECT_EQ(notes(""), std::vector<std::string>{""});
  // Forty letters stay within the first limit of 1 MiB but pass the second one of 30, so the
  // refusal comes from the second.
  auto over = slide_notes_paragraphs(std::string(40, 'a'), 1u << 20, 30, "a.pdf", context);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);
}

TEST(SlideImagePaths, PathOrderWithUnsignedBytes) {
  // The name starting with byte 0xC3 tells the two byte orders apart: compared as signed chars it
  // would be negative and sort before "p-01.jpg", while unsigned it comes last.
  std::vector<fs::path> paths = {"/a/p-10.jpg", "/a/p-02.jpg", "/a/\xC3\xA9.jpg", "/a/p-01.jpg", "/a/b/z.jpg"};
  sort_slide_image_paths(paths);
  EXPECT_EQ(paths, (std::vector<fs::path>{"/a/b/z.jpg", "/a/p-01.jpg", "/a/p-02.jpg", "/a/p-10.jpg", "/a/\xC3\xA9.jpg"}));
}

class PdfToPowerPoint : public ::testing::Test {
 protected:
  // Rewrites report.pdf, pins it and converts it. The plan and context stay in the members, so a
  // test can read context_.job_notes afterwards. A value of `inputs` above one repeats the same
  // pinned source, which is enough to test the count.
  core::Result<core::StagedFile> run(const std::string& pdf, std::size_t inputs = 1) {
    const fs::path source = dir_.write("report.pdf", pdf);
    plan_.inputs.assign(inputs, qt::pin(source));
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("convert.pdf.pptx");
    plan_.params.emplace("language", core::ParamValue::of_choice("eng"));
    // A fresh context for each run keeps notes and cancellation of an earlier run out of this one.
    context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    auto output = execute_document_op(engine_, plan_, context_);
    if (!output) return std::unexpected(output.error());
    return std::move(std::get<core::StagedFileOutput>(*output).file);
  }

  // The package the check holds, read back through a fresh check of the file.
  core::Result<void> check(const core::StagedFile& staged) {
    // std::get throws if the staged file carries another kind of validator, so this also proves
    // that the custom check was attached.
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    return validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  }

  // Nothing but the source and, when given, the staged output.
  void expect_clean(std::optional<fs::path> staged = std::nullopt) {
    // The walk stays at the top level, which is enough: a working folder left behind is itself an
    // entry and fails the name comparison.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename();
      if (staged && entry.path() == *staged) continue;
      EXPECT_EQ(name, "report.pdf");
    }
  }

  DocumentsEngine engine_{std::nullopt,
                          pdf::new_pdf_engine(pdf::PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false})};
  qt::TempDir dir_;
  // Declared before context_, which is built from it, so the plan is destroyed after the context.
  core::PlannedJob plan_;
  core::JobContext context_;
};

TEST_F(PdfToPowerPoint, TextPagesBecomeSlidesWithNotes) {
  // The second page has characters that are special in XML, so the check passes only if the notes
  // come back from the package as they went in.
  const std::string pdf = pdf_of({text_at(72, 700, "First page") + text_at(72, 680, "more words"),
                                  text_at(72, 700, "Second & <page>"), text_at(72, 700, "Third")});
  auto staged = run(pdf);
  ASSERT_TRUE(staged) << staged.error().detail;
  EXPECT_EQ(staged->format, "pptx");
  auto checked = check(*staged);
  ASSERT_TRUE(checked) << checked.error().detail;
  // Three slides give a single note: the loss is reported once for the job, not once for each
  // slide.
  ASSERT_EQ(context_.job_notes.size(), 1u);
  EXPECT_EQ(context_.job_notes[0].message, kPictureSlidesNote);
  EXPECT_EQ(context_.job_notes[0].code, core::ReportNoteCode::LossyConversion);
  expect_clean(staged->file.path());
}

TEST_F(PdfToPowerPoint, PictureOnlyPagesConvertWithEmptyNotes) {
  // Landscape pages with a drawn rectangle and no text.
  const std::string pdf = pdf_of({"0 0 1 rg 100 100 200 100 re f", "1 0 0 rg 50 50 100 100 re f"},
                                 "/MediaBox [0 0 842 595]");
  auto staged = run(pdf);
  ASSERT_TRUE(staged) << staged.error().detail;
  auto checked = check(*staged);
  ASSERT_TRUE(checked) << checked.error().detail;
  expect_clean(staged->file.path());
}

// The private PDF copy sits in the destination in a folder named as staging,
// so a killed job's copy is removed by the next job there.
TEST_F(PdfToPowerPoint, TheWorkingFolderIsNamedAsStagingOfThisProcess) {
  const fs::path source = dir_.write("report.pdf", pdf_of({text_at(72, 700, "One")}));
  plan_.inputs = {qt::pin(source)};
  plan_.destination = dir_.path();
  plan_.operation = core::find_operation("convert.pdf.pptx");
  plan_.params.emplace("language", core::ParamValue::of_choice("eng"));
  // run() passes no observer, so this test builds the plan itself to hand the probe to the
  // context. The probe has to be in place before the conversion, since the working folder is gone
  // afterwards.
  const auto probe = std::make_shared<qt::WorkingFolderProbe>(dir_.path());
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), probe);
  auto output = execute_document_op(engine_, plan_, context_);
  ASSERT_TRUE(output) << output.error().detail;
  probe->expect_owned_by_this_process();
  expect_clean(std::get<core::StagedFileOutput>(*output).file.file.path());
}

TEST_F(PdfToPowerPoint, Refusals) {
  const std::string pdf = pdf_of({text_at(72, 700, "One")});
  auto two = run(pdf, 2);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, ErrorKind::UnsupportedInput);
  EXPECT_EQ(two.error().detail, "expected one PDF source");
  expect_clean();

  // 501 pages is one more than the 500 slides the validator test accepts.
  auto many = run(pdf_of(std::vector<std::string>(501, text_at(72, 700, "x"))));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().kind, ErrorKind::LimitsExceeded);
  expect_clean();

  const fs::path source = dir_.write("report.pdf", pdf);
  // Only the input is replaced; destination, operation and parameters remain from the run() calls
  // above.
  plan_.inputs = {qt::pin(source)};
  // The append comes after the pin, so the file no longer matches what was pinned, and the
  // conversion must notice this before it starts copying.
  std::ofstream(source, std::ios::app) << "\n% touched\n";
  context_ = core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto touched = execute_document_op(engine_, plan_, context_);
  ASSERT_FALSE(touched);
  EXPECT_EQ(touched.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(touched.error().detail, "PDF changed since intake");
  expect_clean();

  // The hook changes the source while it is being copied. run() writes to this same path, so the
  // captured name is still right, and the different error text shows that the later comparison
  // caught it.
  set_snapshot_hook_for_tests([source] { std::ofstream(source, std::ios::app) << "\n% during\n"; });
  auto during = run(pdf);
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the hook
  // would then stay set for later tests.
  set_snapshot_hook_for_tests({});
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(during.error().detail, "PDF changed during snapshot");
  expect_clean();

  // Half of the file lacks the trailer at its end. Just the failure and the empty folder are
  // checked, not the kind or the wording.
  auto truncated = run(pdf.substr(0, pdf.size() / 2));
  ASSERT_FALSE(truncated);
  expect_clean();
}

}  // namespace
}  // namespace quorvanta::engines::documents
