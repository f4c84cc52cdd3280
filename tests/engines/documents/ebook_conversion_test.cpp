// Documents into EPUB books through the engine: text and Markdown in-process,
// Word and RTF through the stand-in helper; notes, the source checks and a
// folder left as it was after every failure.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog/operation_catalog.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/epub_validator.h"
#include "tests/engines/documents/documents_run_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

class EbookConversion : public ::testing::Test {
 protected:
  using Run = testing::DocumentRun;

  Run run(const DocumentsEngine& engine, std::string_view operation, std::vector<core::IntakeRecord> inputs,
          std::string_view script = "") {
    // Written even when the script is empty, so the listing that expect_clean expects is the same
    // for every job.
    out_.write("standin.script", script);
    return testing::run_document_job(engine, operation, std::move(inputs), out_.path());
  }

  // The staged book's bytes, after the framework's check.
  static std::string book(const core::EngineOutput& output) { return testing::checked_staged_bytes(output, "epub"); }

  // The comparison is exact, so any leftover file fails it. It holds only after run has written
  // the script.
  void expect_clean() const { EXPECT_EQ(out_.listing(), std::vector<std::string>{"standin.script"}); }

  testing::TempDir in_;
  testing::TempDir out_;
  // Passing nullopt gives an engine without a helper, which still converts text and Markdown but
  // refuses Word files.
  static std::shared_ptr<const DocumentsEngine> engine_with(std::optional<fs::path> helper) {
    return std::make_shared<const DocumentsEngine>(std::move(helper), nullptr);
  }
  const std::shared_ptr<const DocumentsEngine> helper_engine_ = engine_with(fs::path(QV_DOC_HELPER_STANDIN));
  const std::shared_ptr<const DocumentsEngine> plain_engine_ = engine_with(std::nullopt);
  // Members are initialised in the order they are declared, so both pointers must stand before the
  // references bound to what they own.
  const DocumentsEngine& with_helper_ = *helper_engine_;
  const DocumentsEngine& without_helper_ = *plain_engine_;
};

TEST_F(EbookConversion, TextAndMarkdownMakeTheSameBookTwice) {
  const auto md = testing::pin(in_.write("book.md", "---\ntitle: T\nlang: pt-BR\n---\n# One\n\nText ![pic](p.png)\n"));
  Run first = run(without_helper_, "convert.md.epub", {md});
  ASSERT_TRUE(first.output.has_value()) << first.output.error().detail;
  const std::string bytes = book(*first.output);
  // Searching the raw bytes works because the book's text stands uncompressed in the archive.
  EXPECT_NE(bytes.find("<dc:language>pt-BR</dc:language>"), std::string::npos);
  // The language comes from the front matter, but the title comes from the file name: book.md
  // gives "book", not the "T" written above.
  EXPECT_NE(bytes.find("<dc:title>book</dc:title>"), std::string::npos);
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_EQ(first.notes[0].message, "Linked images were not included");
  Run second = run(without_helper_, "convert.md.epub", {md});
  ASSERT_TRUE(second.output.has_value());
  // The books must match byte for byte, so a timestamp or random identifier that changes between
  // runs would fail here.
  EXPECT_EQ(book(*second.output), bytes);

  const auto txt = testing::pin(in_.write("report.final.txt", "Para one\n\nPara two\n"));
  Run text = run(without_helper_, "convert.txt.epub", {txt});
  ASSERT_TRUE(text.output.has_value()) << text.output.error().detail;
  const std::string text_book = book(*text.output);
  // Only the last extension is dropped: report.final.txt keeps "report.final".
  EXPECT_NE(text_book.find("<dc:title>report.final</dc:title>"), std::string::npos);
  EXPECT_NE(text_book.find("<p>Para one</p><p>Para two</p>"), std::string::npos);
  EXPECT_TRUE(text.notes.empty());
}

TEST_F(EbookConversion, WordAndRtfGoThroughTheHelper) {
  const auto rtf = testing::pin(in_.write("letter.rtf", "{\\rtf1\\deflang1036 Bonjour}"));
  const fs::path markdown = in_.write("letter.md.in", "# Bonjour\n\nTexte.\n");
  // "Texte." stands only in the prepared Markdown, so finding it in the book shows that the body
  // came from the helper's result. The language can only come from \deflang1036 in the RTF, as the
  // Markdown names none.
  Run converted = run(with_helper_, "convert.rtf.epub", {rtf}, "copy " + markdown.string());
  ASSERT_TRUE(converted.output.has_value()) << converted.output.error().detail;
  const std::string bytes = book(*converted.output);
  EXPECT_NE(bytes.find("<dc:language>fr-FR</dc:language>"), std::string::npos);
  EXPECT_NE(bytes.find("<h1 id=\"bonjour\">Bonjour</h1><p>Texte.</p>"), std::string::npos);
  ASSERT_FALSE(converted.notes.empty());
  EXPECT_EQ(converted.notes[0].code, core::ReportNoteCode::LossyConversion);
  EXPECT_EQ(converted.notes[0].message, "Formatting is simplified for e-books");

  // Two bytes are no readable Word document, yet the expected error is about the helper, not the
  // content.
  const auto docx = testing::pin(in_.write("a.docx", "PK"));
  const Run refused = run(without_helper_, "convert.docx.epub", {docx});
  ASSERT_FALSE(refused.output.has_value());
  EXPECT_EQ(refused.output.error().detail, kHelperReason);
}

TEST_F(EbookConversion, FailuresLeaveNothingBehind) {
  const fs::path source = in_.write("a.rtf", "{\\rtf1 x}");
  const auto rtf = testing::pin(source);
  const auto other = testing::pin(in_.write("b.md", "b"));
  // Each ">" opens one more block quote, so this line nests 80 deep against a maximum of 64.
  const auto deep = testing::pin(in_.write("deep.md", std::string(80, '>') + " x\n"));
  const struct {
    std::string name;
    std::string operation;
    std::vector<core::IntakeRecord> inputs;
    std::string script;
    ErrorKind kind;
    std::string detail;
  } cases[] = {
      // The extraction's own re-check is the first to see it.
      {"modified while the helper runs", "convert.rtf.epub", {rtf}, "touch " + source.string(),
       ErrorKind::SourceChanged, "Document changed during conversion"},
      {"two inputs", "convert.md.epub", {other, other}, "", ErrorKind::UnsupportedInput,
       "expected one document or RTFD package"},
      {"nested 80 deep", "convert.md.epub", {deep}, "", ErrorKind::LimitsExceeded,
       "Markdown nesting limit exceeded (maximum 64)"},
  };
  // The cases share one destination, so each must leave it clean for the next check to mean
  // anything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Run failed = run(with_helper_, c.operation, c.inputs, c.script);
    ASSERT_FALSE(failed.output.has_value());
    EXPECT_EQ(failed.output.error().kind, c.kind) << failed.output.error().detail;
    EXPECT_EQ(failed.output.error().detail, c.detail);
    expect_clean();
  }
  // Touched after intake.
  const fs::path touched = in_.write("t.md", "# T\n");
  const auto record = testing::pin(touched);
  // The rewrite comes after pinning but before the run, and the file grows from 4 to 10 bytes. The
  // error therefore differs from the case above, where the source changes while the helper is
  // working.
  in_.write("t.md", "# Changed\n");
  const Run changed = run(with_helper_, "convert.md.epub", {record});
  ASSERT_FALSE(changed.output.has_value());
  EXPECT_EQ(changed.output.error().detail, "document changed since intake");
  expect_clean();
}

}  // namespace
}  // namespace quorvanta::engines::documents
