// Text, Markdown and HTML from documents: the renderings of the helper's
// Markdown, and whole runs of the engine against the stand-in helper (the
// snapshot and its limit, the source checks, notes, clean-up).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/text_extraction.h"
#include "tests/engines/documents/documents_run_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

// Fixed text that wraps each rendered page. The tests compare whole pages against it, so a change
// to the renderer's head or tail must be repeated here, and its length also counts toward the HTML
// output limit.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Converted document</title></head><body>\n";
constexpr std::string_view kTail = "</body></html>\n";

// Gives a job that has just started and carries an unset cancel flag, so neither elapsed time nor
// cancellation should influence a rendering.
core::JobContext fresh_context() {
  core::JobContext context;
  context.started = std::chrono::steady_clock::now();
  context.cancel = core::new_cancel_flag();
  return context;
}

// Calls the renderer directly, without an engine or a helper. The default limit of 1 << 20 is
// 1,048,576 bytes, far above the small samples here. The path need not exist: it is the name that
// an error carries back.
core::Result<std::string> render(std::string_view markdown, std::string_view target, std::uint64_t limit = 1 << 20) {
  const core::JobContext context = fresh_context();
  return render_extracted_markdown(markdown, target, limit, context, "/in/report.docx");
}

// Each row pins one rule of the plain text form. A table cell ends with a tab, the last one
// included, so two cells give "x\ty\t\n". A blank line between list items makes the list loose and
// leaves an empty line after each item. Inline tags vanish while their text stays, except that the
// three spellings of br become line breaks, and a fenced block keeps its tags as text.
TEST(ExtractedMarkdown, RendersPlainText) {
  const struct {
    std::string_view markdown;
    std::string_view text;
  } cases[] = {
      {"- a\n- b\n", "\u2022 a\n\u2022 b\n"},
      {"- a\n\n- b\n", "\u2022 a\n\n\u2022 b\n\n"},
      {"| x | y |\n|---|---|\n| 1 | 2 |\n", "x\ty\t\n1\t2\t\n"},
      {"one<br>two and<br/>three<br />four\n", "one\ntwo and\nthree\nfour\n"},
      {"a <b>bold</b> c\n", "a bold c\n"},
      {"# Title\n\nSome *soft*\nbreak `code`\n", "Title\nSome soft\nbreak code\n"},
      {"~~gone~~ and [link](https://x.org) ![pic](p.png)\n", "gone and link pic\n"},
      {"- [x] done\n- [ ] open\n", "\u2022 done\n\u2022 open\n"},
      {"Note[^1].\n\n[^1]: Footnote text.\n", "Note.\nFootnote text.\n"},
      {"```\nfenced <b>\n```\n", "fenced <b>\n"},
      {"$x^2$ stays\n\n---\n", "$x^2$ stays\n"},
  };
  for (const auto& c : cases) {
    const auto text = render(c.markdown, "txt");
    ASSERT_TRUE(text.has_value()) << c.markdown << text.error().detail;
    EXPECT_EQ(*text, c.text) << c.markdown;
  }
  // The md target hands the helper's Markdown back byte for byte, so markup that the other targets
  // would interpret has to survive here.
  const auto unchanged = render("# *Kept* as is\n", "md");
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(*unchanged, "# *Kept* as is\n");
}

TEST(ExtractedMarkdown, RendersASafePage) {
  const struct {
    std::string_view markdown;
    std::string_view body;
  } cases[] = {
      {"one<br>two\n", "<p>one<br />\ntwo</p>\n"},
      {"a <b>bold</b>\n", "<p>a &lt;b&gt;bold&lt;/b&gt;</p>\n"},
      {"<div onclick=\"x()\">\nblock\n</div>\n", "&lt;div onclick=&quot;x()&quot;&gt;\nblock\n&lt;/div&gt;\n"},
      {"[run](javascript:alert(1)) [jump](#frag) [web](https://x.org/?a=1&b=2) [mail](mailto:a@b.c)\n",
       "<p>run <a href=\"#frag\">jump</a> <a href=\"https://x.org/?a=1&amp;b=2\">web</a> "
       "<a href=\"mailto:a@b.c\">mail</a></p>\n"},
      {"[rel](page.html) [upper](HTTP://x.org)\n", "<p>rel upper</p>\n"},
      {"![a *cat*](cat.png)\n", "<p>a <em>cat</em></p>\n"},
      {"[![inner](i.png)](https://x.org)\n", "<p><a href=\"https://x.org\">inner</a></p>\n"},
      {"~~old~~\n", "<p><del>old</del></p>\n"},
      {"| x | y |\n|---|--:|\n| 1 | 2 |\n",
       "<table>\n<thead>\n<tr>\n<th>x</th>\n<th align=\"right\">y</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"- [x] done\n", "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"| x |\n|---|\n| a<br>b <!-- raw HTML omitted --> |\n",
       "<table>\n<thead>\n<tr>\n<th>x</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>a<br />b &lt;!-- raw HTML omitted --&gt;</td>\n</tr>\n</tbody>\n</table>\n"},
  };
  for (const auto& c : cases) {
    const auto page = render(c.markdown, "html");
    ASSERT_TRUE(page.has_value()) << c.markdown << page.error().detail;
    EXPECT_EQ(*page, std::string(kHead) + std::string(c.body) + std::string(kTail)) << c.markdown;
  }
  // Only the reference's target is looked for, so the rest of the footnote markup can change
  // without breaking this test.
  const auto footnote = render("Note[^1].\n\n[^1]: Text.\n", "html");
  ASSERT_TRUE(footnote.has_value());
  EXPECT_NE(footnote->find("href=\"#fn-1\""), std::string::npos) << *footnote;
}

// The limit is inclusive and covers the finished output, wrapper included: a page of exactly
// page.size() bytes passes and one byte less is refused. The expected size is taken from an
// ordinary rendering, so it follows any change to the head or tail.
TEST(ExtractedMarkdown, OutputLimitsCountEveryByte) {
  const std::string page = *render("word\n", "html");
  EXPECT_TRUE(render("word\n", "html", page.size()).has_value());
  const auto html = render("word\n", "html", page.size() - 1);
  ASSERT_FALSE(html.has_value());
  EXPECT_EQ(html.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(html.error().detail, "Document HTML output limit exceeded");
  EXPECT_EQ(html.error().path, fs::path("/in/report.docx"));
  // Here the head alone uses up the whole allowance, so even a one-letter document has to be
  // refused.
  EXPECT_FALSE(render("x\n", "html", kHead.size()).has_value());

  // "abcd\n" is five bytes once rendered, so a limit of 5 passes and 4 fails. The newline counts
  // as well.
  EXPECT_TRUE(render("abcd\n", "txt", 5).has_value());
  const auto text = render("abcd\n", "txt", 4);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().detail, "Document text output limit exceeded");
}

// ----- whole runs against the stand-in helper ----------------------------------

class Extraction : public ::testing::Test {
 protected:
  using Run = testing::DocumentRun;

  Run run(std::string_view operation, std::vector<core::IntakeRecord> inputs, std::string_view script = "",
          std::uint64_t max_input = core::IntakeLimits{}.max_input_bytes) {
    // Written anew before each run, so instructions from an earlier run in the same test cannot
    // carry over. It lies in the destination, which is why expect_clean() still finds one file
    // there.
    out_.write("standin.script", script);
    return testing::run_document_job(engine_, operation, std::move(inputs), out_.path(),
                                     {.max_input_bytes = max_input});
  }

  // Only the script is left in the destination.
  void expect_clean() const { EXPECT_EQ(out_.listing(), std::vector<std::string>{"standin.script"}); }

  // Sources and fixtures live apart from the destination; otherwise they would show up in the
  // listing that expect_clean() compares.
  testing::TempDir in_;
  testing::TempDir out_;
  const DocumentsEngine engine_{fs::path(QV_DOC_HELPER_STANDIN), nullptr};
};

TEST_F(Extraction, PublishesTheHelpersMarkdownAndItsRenderings) {
  // One document that exercises the three targets differently: a table with a header but no rows,
  // raw HTML tags, and a link whose target must not become an anchor.
  const std::string markdown = "# Report\n\n- a\n- b\n\n| x | y |\n|---|---|\n\nsee <b>this</b> [x](javascript:y)\n";
  const fs::path fixture = in_.write("fixture.md", markdown);
  const fs::path source = in_.write("report.docx", "PK\x03\x04 not really a document");
  const auto record = testing::pin(source);
  const std::string script = "copy " + fixture.string() + "\nwarn first\nwarn second\n";

  Run md = run("convert.docx.md", {record}, script);
  ASSERT_TRUE(md.output.has_value()) << md.output.error().detail;
  EXPECT_EQ(md.checked("md"), markdown);
  ASSERT_EQ(md.notes.size(), 2u);
  EXPECT_EQ(md.notes[0].code, core::ReportNoteCode::StreamsDropped);
  EXPECT_EQ(md.notes[0].message, "first");
  EXPECT_EQ(md.notes[1].message, "second");
  EXPECT_EQ(std::get<core::StagedFileOutput>(*md.output).file.format, "md");

  Run txt = run("convert.docx.txt", {record}, script);
  ASSERT_TRUE(txt.output.has_value()) << txt.output.error().detail;
  // The heading's and list's blank lines collapse, the header row still ends each cell with a tab,
  // and the refused link leaves its label "x".
  EXPECT_EQ(txt.checked("txt"), "Report\n\u2022 a\n\u2022 b\nx\ty\t\nsee this x\n");

  // The same pinned docx goes through a pptx operation, so this run depends on the helper's answer
  // and not on what the source contains.
  Run html = run("convert.pptx.html", {record}, script);
  ASSERT_TRUE(html.output.has_value()) << html.output.error().detail;
  const std::string page = html.checked("html");
  EXPECT_TRUE(page.starts_with(kHead));
  EXPECT_NE(page.find("<p>see &lt;b&gt;this&lt;/b&gt; x</p>"), std::string::npos) << page;

  // Overwriting the outputs destroys the staged results they held. That has to happen before
  // expect_clean(), which demands that no staged file remains beside the script.
  md.output = std::unexpected(core::Error{});
  txt.output = std::unexpected(core::Error{});
  html.output = std::unexpected(core::Error{});
  expect_clean();
  EXPECT_EQ(testing::read_file(source), std::string("PK\x03\x04 not really a document"));
}

TEST_F(Extraction, FailsCleanlyAndLeavesTheSourceAlone) {
  const fs::path source = in_.write("deck.odp", "0123456789");
  const auto record = testing::pin(source);
  // Bytes 0 to 2 are "caf". The byte 0xC3 at index 3 opens a two-byte sequence, but "(" cannot
  // continue it, hence "1 bytes from index 3" in the expected message.
  const std::string bad_utf8 = in_.write("bad.md", "caf\xc3(\n").string();
  struct Case {
    std::string name;
    std::string operation;
    std::string script;
    std::uint64_t max_input;
    ErrorKind kind;
    std::string detail;
  };
  // The source is ten bytes long, so a limit of 9 misses by one. The other cases allow 536870912
  // bytes, which is 512 MiB, so that size plays no part in their failure.
  const Case cases[] = {
      {"one byte over the input limit", "convert.odp.txt", "", 9, ErrorKind::LimitsExceeded,
       "Document input byte limit exceeded"},
      {"modified while the helper runs", "convert.odp.md", "touch " + source.string(), 536870912,
       ErrorKind::SourceChanged, "Document changed during conversion"},
      {"helper error", "convert.odp.html",
       "respond {\"version\":3,\"status\":\"error\",\"warnings\":[],\"needs_ocr\":false,\"error\":{\"code\":\"decode\","
       "\"message\":\"Convert document '{input}': broken\"}}",
       536870912, ErrorKind::DecodeFailed, "Convert document '" + source.string() + "': broken"},
      {"invalid UTF-8 Markdown", "convert.odp.md", "copy " + bad_utf8, 536870912, ErrorKind::ValidationFailed,
       "invalid utf-8 sequence of 1 bytes from index 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The touch case alters the source while it is being converted. Writing and pinning it again
    // gives each case a record that matches the file when its run starts.
    in_.write("deck.odp", "0123456789");
    const auto pinned = testing::pin(source);
    Run result = run(c.operation, {pinned}, c.script, c.max_input);
    ASSERT_FALSE(result.output.has_value());
    EXPECT_EQ(result.output.error().kind, c.kind) << result.output.error().detail;
    EXPECT_EQ(result.output.error().detail, c.detail);
    // The error names the user's document even when the bad bytes came from the helper's output.
    EXPECT_EQ(result.output.error().path, source);
    expect_clean();
  }
  in_.write("deck.odp", "0123456789");
  // The counterpart of the first case: ten bytes against a limit of 10 are accepted, so the bound
  // is inclusive.
  Run exact = run("convert.odp.txt", {testing::pin(source)}, "", 10);
  ASSERT_TRUE(exact.output.has_value()) << exact.output.error().detail;
  EXPECT_EQ(testing::read_file(source), "0123456789");
  (void)record;
}

TEST_F(Extraction, RefusesASourceReplacedSinceIntake) {
  const fs::path source = in_.write("a.docx", "first");
  const auto record = testing::pin(source);
  // Same size and time, another file (made while the first still exists,
  // so it cannot take over its inode).
  const fs::path other = in_.write("other.docx", "other");
  // "first" and "other" are both five bytes long. With the time copied too, comparing size and
  // modification time alone would miss the swap.
  fs::last_write_time(other, fs::last_write_time(source));
  fs::rename(other, source);
  const Run replaced = run("convert.docx.md", {record});
  ASSERT_FALSE(replaced.output.has_value());
  EXPECT_EQ(replaced.output.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(replaced.output.error().detail, "Document changed since intake");
  expect_clean();
}

TEST_F(Extraction, NeedsExactlyOneDocumentOfAnExtractionFormat) {
  const auto a = testing::pin(in_.write("a.docx", "a"));
  const auto b = testing::pin(in_.write("b.docx", "b"));
  // With no input there is no source to blame, so the error carries the destination's path
  // instead.
  const Run none = run("convert.docx.md", {});
  ASSERT_FALSE(none.output.has_value());
  EXPECT_EQ(none.output.error().detail, "Missing document input");
  EXPECT_EQ(none.output.error().path, out_.path());
  const Run two = run("convert.docx.md", {a, b});
  ASSERT_FALSE(two.output.has_value());
  EXPECT_EQ(two.output.error().detail, "Expected one supported document file");

  // A plan built by hand reaches the extraction function directly. Its operation exists in the
  // catalog but writes Word, so extraction itself has to refuse it.
  core::PlannedJob plan;
  plan.inputs = {a};
  plan.destination = out_.path();
  plan.operation = core::find_operation("convert.md.docx");
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  const auto other = extract_document_text_or_html(QV_DOC_HELPER_STANDIN, plan, context);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(other.error().detail, "Unsupported document extraction");
  // The plan refused above is good enough here because the source text is passed in memory. The
  // last run() left an empty script, so the helper gives its default reply.
  const auto inline_text = extract_via_helper(QV_DOC_HELPER_STANDIN, plan, context, 1 << 20, InlineSource{"rtf", "{\\rtf1 x}"});
  ASSERT_TRUE(inline_text.has_value()) << inline_text.error().detail;
  EXPECT_EQ(inline_text->markdown, "Stand-in text\n");
  expect_clean();
}

}  // namespace
}  // namespace quorvanta::engines::documents
