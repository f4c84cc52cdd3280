// Text documents into Word through the engine: the checked package, its
// title and notes, the helper route, and a folder left as it was after every
// failure.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog/operation_catalog.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/word_conversion.h"
#include "tests/engines/documents/documents_run_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// Holds two engines that differ only in whether they have a helper. Tests pick one per run to show
// which conversions work without it.
class WordConversion : public ::testing::Test {
 protected:
  using Run = testing::DocumentRun;

  // Setting expired starts the job with its time already used up, which lets a test see which
  // refusal comes first.
  Run run(const DocumentsEngine& engine, std::string_view operation, std::vector<core::IntakeRecord> inputs,
          std::string_view script = "", bool expired = false) {
    out_.write("standin.script", script);
    return testing::run_document_job(engine, operation, std::move(inputs), out_.path(), {.expired = expired});
  }

  // The staged package's bytes, after the framework's check.
  static std::string package(const core::EngineOutput& output) { return testing::checked_staged_bytes(output, "docx"); }

  // The script is written to the destination before each run, so a listing with nothing else means
  // that no staged or partial package stayed behind.
  void expect_clean() const { EXPECT_EQ(out_.listing(), std::vector<std::string>{"standin.script"}); }

  // Passing no path builds an engine without a helper.
  static std::shared_ptr<const DocumentsEngine> engine_with(std::optional<fs::path> helper) {
    return std::make_shared<const DocumentsEngine>(std::move(helper), nullptr);
  }

  testing::TempDir in_;
  testing::TempDir out_;
  const std::shared_ptr<const DocumentsEngine> helper_engine_ = engine_with(fs::path(QV_DOC_HELPER_STANDIN));
  const std::shared_ptr<const DocumentsEngine> plain_engine_ = engine_with(std::nullopt);
};

// The title comes from the Markdown front matter when there is one, escaped for XML, and from the
// file name without its extension for plain text. The linked image is left out and reported in a
// single note, while a form feed in plain text is accepted without one.
TEST_F(WordConversion, MarkdownAndTextBecomeCheckedPackages) {
  const auto md = testing::pin(in_.write("notes.md", "---\ntitle: Q&A <1>\n---\n# Head\n\n- a\n- b\n\n![p](p.png)\n"));
  const Run markdown = run(*plain_engine_, "convert.md.docx", {md});
  ASSERT_TRUE(markdown.output.has_value()) << markdown.output.error().detail;
  const std::string bytes = package(*markdown.output);
  EXPECT_NE(bytes.find("<dc:title>Q&amp;A &lt;1&gt;</dc:title>"), std::string::npos);
  ASSERT_EQ(markdown.notes.size(), 1u);
  EXPECT_EQ(markdown.notes[0].message, "Linked images were not included");

  const auto txt = testing::pin(in_.write("form.txt", "page one\fpage two\n"));
  const Run text = run(*plain_engine_, "convert.txt.docx", {txt});
  ASSERT_TRUE(text.output.has_value()) << text.output.error().detail;
  EXPECT_NE(package(*text.output).find("<dc:title>form</dc:title>"), std::string::npos);
  EXPECT_TRUE(text.notes.empty());
}

// Reading the package is done for the framework's check that comes with it; the bytes themselves
// are not compared.
TEST_F(WordConversion, RtfAndEpubGoThroughTheHelper) {
  const auto rtf = testing::pin(in_.write("letter.rtf", "{\\rtf1 hi}"));
  const Run converted = run(*helper_engine_, "convert.rtf.docx", {rtf});
  ASSERT_TRUE(converted.output.has_value()) << converted.output.error().detail;
  (void)package(*converted.output);
  ASSERT_FALSE(converted.notes.empty());
  EXPECT_EQ(converted.notes[0].message, "Formatting is simplified in this conversion");

  const auto epub = testing::pin(in_.write("book.epub", "PK"));
  // Without a helper the reason given must be the same whether or not time has run out, so the
  // missing helper has to be noticed before the deadline.
  for (bool expired : {false, true}) {
    const Run refused = run(*plain_engine_, "convert.epub.docx", {epub}, "", expired);
    ASSERT_FALSE(refused.output.has_value());
    EXPECT_EQ(refused.output.error().detail, kHelperReason);
  }
}

TEST_F(WordConversion, FailuresLeaveNothingBehind) {
  // Eighty ">" signs open eighty nested quotes, past the maximum of 64.
  const auto deep = testing::pin(in_.write("deep.md", std::string(80, '>') + " x\n"));
  const Run nested = run(*plain_engine_, "convert.md.docx", {deep});
  ASSERT_FALSE(nested.output.has_value());
  EXPECT_EQ(nested.output.error().detail, "Markdown nesting limit exceeded (maximum 64)");
  expect_clean();

  const fs::path touched = in_.write("t.md", "# T\n");
  // The record is taken while the file holds four bytes. The rewrite below makes it ten, so the
  // record no longer fits when the run opens the file.
  const auto record = testing::pin(touched);
  in_.write("t.md", "# Changed\n");
  const Run changed = run(*plain_engine_, "convert.md.docx", {record});
  ASSERT_FALSE(changed.output.has_value());
  EXPECT_EQ(changed.output.error().kind, ErrorKind::SourceChanged);
  // This route spells the message with a small "d", unlike text extraction, and the comparison is
  // exact.
  EXPECT_EQ(changed.output.error().detail, "document changed since intake");
  expect_clean();
}

// Sizes are in points: Letter is 8.5 by 11 inches at 72 points each, and A4 is 210 by 297 mm, so
// 210 / 25.4 * 72 gives 595.2755905511812. Region codes must be in capitals, so "us" falls back to
// A4 just as a missing region does.
TEST(WordPageSize, FollowsTheRegion) {
  EXPECT_EQ(default_page_size_for_region(std::string("US")), (std::pair<double, double>{612.0, 792.0}));
  EXPECT_EQ(default_page_size_for_region(std::string("PR")), (std::pair<double, double>{612.0, 792.0}));
  for (const std::optional<std::string>& region : {std::optional<std::string>("DE"), std::optional<std::string>("us"),
                                                   std::optional<std::string>()}) {
    EXPECT_EQ(default_page_size_for_region(region), (std::pair<double, double>{595.2755905511812, 841.8897637795276}));
  }
}

}  // namespace
}  // namespace quorvanta::engines::documents
