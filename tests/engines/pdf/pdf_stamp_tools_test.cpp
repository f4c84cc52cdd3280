// Page numbers and watermarks on pages poppler stops drawing, through the
// engine and the staged file's validator as the job framework runs them, and
// read back with pdftotext and pdftoppm: the stamp is there for poppler to
// read, or the job fails with a sentence and nothing is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/output/engine_output.h"
#include "engines/pdf/pdf_engine.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/shell.h"

namespace quorvanta::engines::pdf {
namespace {

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using qt::quoted;
using qt::shell;

struct StampRun {
  core::Result<void> result;
  std::vector<core::ReportNote> notes;
};

// Runs `operation` on `source` (page labels as "Page <n>") and, when its
// staged file passes the validator, copies the file to `kept`. A refusal is
// also run through the built quorvanta, whose folder must hold the source
// alone afterwards.
StampRun stamp(std::string_view operation, const fs::path& source, const fs::path& kept, bool skip_first = false) {
  static const auto engine = new_pdf_engine(PdfiumLocations{qt::pdfium_library_path(), std::nullopt, false});
  core::PlannedJob plan;
  plan.inputs = {qt::pin(source)};
  plan.destination = source.parent_path();
  plan.operation = core::find_operation(operation);
  plan.params.emplace("format", core::ParamValue::of_text("page_n"));
  if (skip_first) plan.params.emplace("skip_first", core::ParamValue::of_bool(true));
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  StampRun run{{}, {}};
  auto output = engine->engine_run(plan, context);
  run.notes = context.job_notes;
  if (!output) {
    run.result = std::unexpected(output.error());
    return run;
  }
  const core::StagedFile& staged = std::get<core::StagedFileOutput>(*output).file;
  const auto& validator = std::get<core::CustomWithProgressValidator>(staged.validator);
  run.result = validator.validator->validate(staged.file.fd(), staged.file.path(), context.intake_limits, {});
  if (run.result) fs::copy_file(staged.file.path(), kept);
  return run;
}

std::string text_of(const fs::path& file) {
  return shell("pdftotext -raw " + quoted(file) + " - 2>/dev/null").value_or("unreadable");
}

// Every character of `label` (white space aside) in `text`, as many times
// as the label holds it: poppler reads a slanted watermark in pieces.
bool holds_letters(std::string text, const std::string& label) {
  for (const char c : label) {
    if (c == ' ') continue;
    const std::size_t at = text.find(c);
    if (at == std::string::npos) return false;
    text.erase(at, 1);
  }
  return true;
}

TEST(StampOnPagesPopplerStops, TheStampIsReadOrTheJobFails) {
  const struct {
    const char* name;
    std::string content;
    bool shows;
  } pages[] = {
      // Poppler reads 1e2 as 1 and an unknown operator e2, so Tf lacks its
      // operands: it stops drawing the page there.
      {"a number in exponent form", "BT /F1 1e2 Tf 50 600 Td (Hello) Tj ET", true},
      // The same stop without an exponent: nothing to rewrite.
      {"an operator short of operands", "BT /F1 Tf 50 600 Td (Hello) Tj ET", false},
  };
  const struct {
    const char* operation;
    const char* label;
    const char* not_seen;
  } tools[] = {
      {"tool.pdf.add_page_numbers", "Page 1",
       "The page number can\u2019t be seen on page 1 in PDF readers; nothing was written."},
      {"tool.pdf.add_watermark", "CONFIDENTIAL",
       "The watermark can\u2019t be seen on page 1 in PDF readers; nothing was written."},
  };
  for (const auto& page : pages) {
    for (const auto& tool : tools) {
      SCOPED_TRACE(std::string(page.name) + ", " + tool.operation);
      const qt::TempDir dir;
      const fs::path source = dir.write("in.pdf", qt::make_test_pdf({{qt::kLetterBox, page.content}}));
      // The peer draws nothing of the source page.
      ASSERT_EQ(text_of(source).find("Hello"), std::string::npos);
      const StampRun run = stamp(tool.operation, source, dir / "out.pdf");
      if (run.result) {
        const std::string text = text_of(dir / "out.pdf");
        EXPECT_TRUE(holds_letters(text, tool.label)) << text;
        EXPECT_NE(text.find("Hello"), std::string::npos) << text;
      }
      if (page.shows) {
        ASSERT_TRUE(run.result) << run.result.error().detail;
        ASSERT_EQ(run.notes.size(), 1U);
        EXPECT_EQ(run.notes[0].message,
                  "Numbers on page 1 of in.pdf were written in a form some PDF readers stop drawing at; they have "
                  "been rewritten in plain form.");
        // Poppler draws the page as pdf.js and Ghostscript do: the text at
        // 100 points, the stamp over it.
        ASSERT_TRUE(shell("pdftoppm -r 20 -png -singlefile " + quoted(source) + " " + quoted(dir / "before")));
        ASSERT_TRUE(shell("pdftoppm -r 20 -png -singlefile " + quoted(dir / "out.pdf") + " " + quoted(dir / "after")));
        EXPECT_NE(qt::read_file(dir / "before.png"), qt::read_file(dir / "after.png"));
      } else {
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error().detail, tool.not_seen);
        // The whole job, as a person runs it: the sentence, and nothing in
        // the folder but the source, as it was.
        const std::string before = qt::read_file(source);
        const qt::CliRun job = qt::run_cli({"run", tool.operation, "in.pdf"}, dir.path(),
                                           {"QUORVANTA_PDFIUM=" + qt::pdfium_library_path()});
        EXPECT_EQ(job.exit_code, 1) << job.out << job.err;
        EXPECT_NE((job.out + job.err).find(tool.not_seen), std::string::npos) << job.out << job.err;
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(dir.path())) kept.push_back(entry.path().filename());
        EXPECT_EQ(kept, std::vector<std::string>{"in.pdf"});
        EXPECT_EQ(qt::read_file(source), before);
      }
    }
  }
}

// Pages sharing one content stream share its rewritten copy; a page the job
// leaves unstamped keeps the source's stream.
TEST(StampOnPagesPopplerStops, PagesSharingContentShareItsPlainCopy) {
  const std::string content = "BT /F1 2.4e1 Tf 72 700 Td (Hello) Tj ET";
  const std::string stream =
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                           ">> >> /Contents 7 0 R >>";
  const qt::TempDir dir;
  const fs::path source = dir.write(
      "in.pdf", qt::make_pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
                                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", page, page, page,
                                           stream}));
  const StampRun run = stamp("tool.pdf.add_page_numbers", source, dir / "out.pdf", true);
  ASSERT_TRUE(run.result) << run.result.error().detail;
  const std::string output = qt::read_file(dir / "out.pdf");
  const auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("BT /F1 24 Tf 72 700 Td (Hello) Tj ET"), 1U);
  EXPECT_EQ(count(content), 1U);
  const std::string text = text_of(dir / "out.pdf");
  std::size_t hellos = 0;
  for (std::size_t at = text.find("Hello"); at != std::string::npos; at = text.find("Hello", at + 1)) ++hellos;
  EXPECT_EQ(hellos, 2U) << text;
  EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
  EXPECT_EQ(run.notes.at(0).message,
            "Numbers on 2 pages of in.pdf were written in a form some PDF readers stop drawing at; they have been "
            "rewritten in plain form.");
}

}  // namespace
}  // namespace quorvanta::engines::pdf
