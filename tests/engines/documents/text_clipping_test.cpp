// Text clippings converted through the engine, with and without the
// stand-in helper, and the Pages family on planned jobs: outputs and notes,
// refusals, sources that change, and a destination left clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/pages_family.h"
#include "engines/documents/text_clipping.h"
#include "quorvanta_test_paths.h"
#include "tests/engines/documents/documents_run_support.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/text_clipping";
// Must equal the RTF flavour in rich.textClipping byte for byte, since a test compares it with
// what the helper received.
const std::string kRtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Helvetica;}}\\f0 Rich {\\b clipping} text\\par}";

// Holds a folder for inputs, one for the destination and one for recorded requests, all fresh for
// each test.
class DocumentRuns : public ::testing::Test {
 protected:
  using Run = testing::DocumentRun;

  Run run(const DocumentsEngine& engine, std::string_view operation, std::vector<core::IntakeRecord> inputs,
          std::string_view script = "", std::uint64_t max_input = core::IntakeLimits{}.max_input_bytes) {
    // Written on every run, even when empty, so actions from an earlier run in the same test do
    // not carry over. It is also why expect_clean() finds this one file.
    out_.write("standin.script", script);
    return testing::run_document_job(engine, operation, std::move(inputs), out_.path(),
                                     {.max_input_bytes = max_input});
  }

  static void expect_error(const Run& run, ErrorKind kind, std::string_view detail) {
    // Stops here if the job succeeded, because there would be no error to read below. The return
    // leaves this function only, and the calling test goes on.
    ASSERT_FALSE(run.output) << detail;
    EXPECT_EQ(run.output.error().kind, kind) << run.output.error().detail;
    EXPECT_EQ(run.output.error().detail, detail);
  }

  // A fixture clipping copied into the input folder.
  fs::path clipping(const std::string& name) {
    // copy_file throws if the target exists, so a test can fetch each fixture once and must then
    // use its path in in_.
    fs::copy_file(kFixtures / name, in_ / name);
    return in_ / name;
  }

  // Only the script is left in the destination (staged files are gone once
  // their output is dropped).
  void expect_clean() const { EXPECT_EQ(out_.listing(), std::vector<std::string>{"standin.script"}); }

  testing::TempDir in_;
  testing::TempDir out_;
  // Recorded requests go here rather than into out_, where they would spoil the listing that
  // expect_clean() compares.
  testing::TempDir seen_;
  const DocumentsEngine with_helper_{fs::path(QV_DOC_HELPER_STANDIN), nullptr};
  const DocumentsEngine without_helper_{std::nullopt, nullptr};
};

using TextClipping = DocumentRuns;

// The engine has no helper, so these four runs show that plain text is handled in-process.
TEST_F(TextClipping, PlainTargetsWriteTheTextWithoutAHelper) {
  const fs::path source = clipping("plain.textClipping");
  const std::string before = testing::read_file(source);
  {
    const Run txt = run(without_helper_, "convert.text_clipping.txt", {testing::pin(source)});
    EXPECT_EQ(txt.checked("txt"), "Hello clipping\nsecond line");
    EXPECT_TRUE(txt.notes.empty());
    const Run md = run(without_helper_, "convert.text_clipping.md", {testing::pin(source)});
    EXPECT_EQ(md.checked("md"), "Hello clipping\nsecond line");
    const Run html = run(without_helper_, "convert.text_clipping.html", {testing::pin(source)});
    EXPECT_NE(html.checked("html").find("<p>Hello clipping<br>\nsecond line</p>"), std::string::npos);
    // UTF-16 with its mark.
    const Run utf16 = run(without_helper_, "convert.text_clipping.txt", {testing::pin(clipping("utf16.textClipping"))});
    // The last character lies above U+FFFF and takes two UTF-16 units, D83D DE00. They must be
    // joined into one character before the text is written as UTF-8.
    EXPECT_EQ(utf16.checked("txt"), "Caf\u00e9 \U0001F600");
  }
  // Called after the block has ended, when the runs and their staged files are gone.
  expect_clean();
  EXPECT_EQ(testing::read_file(source), before);
}

TEST_F(TextClipping, FormattedTargetsTakeTheRtfThroughTheHelperElseTheText) {
  const fs::path rich = clipping("rich.textClipping");
  {
    // The record action copies the request and its input into seen_, which lets the test see what
    // the engine sent.
    const Run docx = run(with_helper_, "convert.text_clipping.docx", {testing::pin(rich)},
                         "record " + seen_.path().string() + "\n");
    EXPECT_TRUE(docx.checked("docx").starts_with("PK"));
    // The RTF must reach the helper unchanged, not rebuilt from the plain text.
    EXPECT_EQ(testing::read_file(seen_ / "input"), kRtf);
    EXPECT_NE(testing::read_file(seen_ / "request.json").find("\"input_format\":\"rtf\""), std::string::npos);
    // The order counts: the note about the clipping comes before the one about the conversion.
    EXPECT_EQ(docx.note_texts(), (std::vector<std::string>{std::string(kClippingPicturesNote),
                                                           "Formatting is simplified in this conversion"}));
    // Plain text goes in-process, without a helper.
    const Run plain_docx = run(without_helper_, "convert.text_clipping.docx", {testing::pin(clipping("plain.textClipping"))});
    EXPECT_TRUE(plain_docx.checked("docx").starts_with("PK"));
    // Uses the copy made for the Word run, as fetching the fixture again would throw.
    const Run plain_epub = run(without_helper_, "convert.text_clipping.epub", {testing::pin(in_ / "plain.textClipping")});
    EXPECT_TRUE(plain_epub.checked("epub").starts_with("PK"));
    // The picture note comes once, also for plain targets.
    const Run md = run(without_helper_, "convert.text_clipping.md", {testing::pin(rich)});
    // The same clipping needs no helper here, because a plain target takes its text flavour and
    // leaves the RTF alone.
    EXPECT_EQ(md.checked("md"), "Rich clipping text");
    EXPECT_EQ(md.note_texts(), std::vector<std::string>{std::string(kClippingPicturesNote)});
  }
  expect_clean();
}

// With no text flavour to fall back on, the RTF has to be read by the helper, even for a txt
// target.
TEST_F(TextClipping, RtfOnlyToTextNeedsTheHelper) {
  const auto rtf_only = testing::pin(clipping("rtf_only.textClipping"));
  expect_error(run(without_helper_, "convert.text_clipping.txt", {rtf_only}), ErrorKind::UnsupportedConversion,
               kHelperReason);
  {
    const Run txt = run(with_helper_, "convert.text_clipping.txt", {rtf_only});
    EXPECT_EQ(txt.checked("txt"), "Stand-in text\n");
  }
  expect_clean();
}

TEST_F(TextClipping, RenderedAndPagesTargetsAnswerWithTheirReasons) {
  // PDF and pictures go through Office rendering, which needs PDF rendering.
  const auto plain = testing::pin(clipping("plain.textClipping"));
  for (std::string_view id : {"convert.text_clipping.pdf", "convert.text_clipping.png", "convert.text_clipping.jpg"}) {
    SCOPED_TRACE(id);
    // The helper is present in these runs, so the reason must name rendering and not the helper.
    expect_error(run(with_helper_, id, {plain}), ErrorKind::UnsupportedConversion, kRenderingReason);
  }
  // Without a helper the Pages target fails before the clipping is read.
  const auto bad = testing::pin(in_.write("bad.textClipping", "<plist><dict>"));
  // The input is also malformed. Had it been read first, the error would be about the property
  // list.
  expect_error(run(without_helper_, "convert.text_clipping.pages", {bad}), ErrorKind::UnsupportedConversion,
               kHelperReason);
  expect_clean();
}

// Each refusal has its own kind: a wrong count, a folder or a broken list is DecodeFailed, a
// readable list without text is UnsupportedInput, and too many bytes is LimitsExceeded.
TEST_F(TextClipping, RefusedInputs) {
  const auto plain = testing::pin(clipping("plain.textClipping"));
  expect_error(run(without_helper_, "convert.text_clipping.txt", {}), ErrorKind::DecodeFailed, "missing input");
  expect_error(run(without_helper_, "convert.text_clipping.txt", {plain, plain}), ErrorKind::DecodeFailed,
               "expected one clipping file");
  // A folder can be pinned like a file, so the conversion itself has to turn it down. It gives the
  // same detail as two files do.
  fs::create_directory(in_ / "folder.textClipping");
  expect_error(run(without_helper_, "convert.text_clipping.txt", {testing::pin(in_ / "folder.textClipping")}),
               ErrorKind::DecodeFailed, "expected one clipping file");
  const auto broken = testing::pin(in_.write("broken.textClipping", "<plist><dict><key>UTI-Data</key></dict></plist>"));
  expect_error(run(without_helper_, "convert.text_clipping.md", {broken}), ErrorKind::DecodeFailed,
               "malformed XML property list");
  const auto empty = testing::pin(in_.write("empty.textClipping", "<plist><dict/></plist>"));
  expect_error(run(without_helper_, "convert.text_clipping.docx", {empty}), ErrorKind::UnsupportedInput,
               "This clipping has no text.");
  // 20 MiB: past the 16 MiB read limit.
  std::string big = "bplist00";
  // 20 << 20 is 20,971,520 bytes against a limit of 16,777,216. The start looks like a binary
  // property list, but the rest is spaces, so the limit has to stop it before parsing does.
  big.resize(20u << 20, ' ');
  const auto large = testing::pin(in_.write("large.textClipping", big));
  const Run too_big = run(without_helper_, "convert.text_clipping.txt", {large});
  ASSERT_FALSE(too_big.output);
  EXPECT_EQ(too_big.output.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(too_big.output.error().detail, "document byte limit exceeded");
  expect_clean();
}

TEST_F(TextClipping, ASourceThatChangesIsRefused) {
  const fs::path source = clipping("plain.textClipping");
  // Pinned once, before any change, and used for both runs, whose order matters. The first run's
  // script appends a byte during the conversion, so the change is noticed at the end. The second
  // run then starts with a file that is already one byte longer than its record and is refused on
  // opening.
  const auto record = testing::pin(source);
  // Touched while the helper writes the Pages document.
  expect_error(run(with_helper_, "convert.text_clipping.pages", {record}, "touch " + source.string() + "\n"),
               ErrorKind::SourceChanged, "clipping changed during conversion");
  // Touched after intake: the opened file no longer matches the record.
  expect_error(run(without_helper_, "convert.text_clipping.txt", {record}), ErrorKind::SourceChanged,
               "clipping changed since intake");
  expect_clean();
}

// ----- the Pages family ----------------------------------------------------------

using PagesFamily = DocumentRuns;

TEST_F(PagesFamily, PagesToTextNotesFirst) {
  const auto pages = testing::pin(in_.write("doc.pages", "PAGES\nTitle *here*\n\n![p](p.png) body\n"));
  {
    // Two pictures and one link are left out. Each kind gives one note whatever its count,
    // pictures first.
    const Run md = run(with_helper_, "convert.pages.md", {pages}, "omit 2 1\n");
    EXPECT_EQ(md.checked("md"), "Title *here*\n\n![p](p.png) body\n");
    EXPECT_EQ(md.note_texts(), (std::vector<std::string>{std::string(kPagesPicturesNote), std::string(kPagesLinksNote)}));
    EXPECT_EQ(md.notes[0].code, core::ReportNoteCode::StreamsDropped);
    // A count of 0 gives no note, so only the one about links remains.
    const Run txt = run(with_helper_, "convert.pages.txt", {pages}, "omit 0 1\n");
    // The text output drops the emphasis marks, keeps the picture's alternative text "p" and
    // closes the blank line between the paragraphs.
    EXPECT_EQ(txt.checked("txt"), "Title here\np body\n");
    EXPECT_EQ(txt.note_texts(), std::vector<std::string>{std::string(kPagesLinksNote)});
    // Without a script the counts are 0 and 0, so there must be no notes.
    const Run html = run(with_helper_, "convert.pages.html", {pages});
    EXPECT_NE(html.checked("html").find("<em>here</em>"), std::string::npos);
    EXPECT_TRUE(html.notes.empty());
    // The Word and e-book conversions take the Markdown from memory; their
    // own notes follow the Pages notes.
    const Run docx = run(with_helper_, "convert.pages.docx", {pages}, "omit 1 0\n");
    EXPECT_TRUE(docx.checked("docx").starts_with("PK"));
    EXPECT_EQ(docx.note_texts(),
              (std::vector<std::string>{std::string(kPagesPicturesNote), "Linked images were not included"}));
    const Run epub = run(with_helper_, "convert.pages.epub", {pages}, "omit 1 0\n");
    EXPECT_TRUE(epub.checked("epub").starts_with("PK"));
    // Only the first note is fixed by name. The e-book writer must add at least one of its own
    // after it.
    ASSERT_GE(epub.notes.size(), 2u);
    EXPECT_EQ(epub.notes.front().message, kPagesPicturesNote);
  }
  expect_clean();
}

TEST_F(PagesFamily, DocumentsAndClippingsIntoPages) {
  {
    const Run md = run(with_helper_, "convert.md.pages", {testing::pin(in_.write("a.md", "# Hello\n\nworld\n"))});
    EXPECT_EQ(md.checked("pages"), "PAGES\n# Hello\n\nworld\n");
    // Plain text is first made into Markdown: the line gains two spaces, a hard break, and a
    // newline.
    const Run txt = run(with_helper_, "convert.txt.pages", {testing::pin(in_.write("b.txt", "plain words"))});
    EXPECT_EQ(txt.checked("pages"), "PAGES\nplain words  \n");
    // The RTF flavour goes to the helper first: its Markdown is the stand-in
    // text, where the plain flavour would have given "Rich clipping text".
    const Run clip = run(with_helper_, "convert.text_clipping.pages", {testing::pin(clipping("rich.textClipping"))});
    EXPECT_EQ(clip.checked("pages"), "PAGES\nStand-in text\n");
    EXPECT_EQ(clip.notes.front().message, kClippingPicturesNote);
  }
  expect_clean();
}

// One input that fits none of the formats serves every id. If a conversion read it before looking
// for the helper, a different error would appear.
TEST_F(PagesFamily, WithoutAHelperEveryIdFailsBeforeReading) {
  const auto garbage = testing::pin(in_.write("x.bin", "not a document"));
  for (std::string_view id :
       {"convert.pages.docx", "convert.pages.html", "convert.pages.epub", "convert.pages.md", "convert.pages.txt",
        "convert.docx.pages", "convert.rtfd.pages", "convert.epub.pages", "convert.md.pages", "convert.pdf.pages",
        "convert.txt.pages", "convert.rtf.pages", "convert.text_clipping.pages"}) {
    SCOPED_TRACE(id);
    const Run failed = run(without_helper_, id, {garbage});
    expect_error(failed, ErrorKind::UnsupportedConversion, kHelperReason);
    // Although the file was not read, the error still names it.
    EXPECT_EQ(failed.output.error().path, garbage.path);
  }
  // Even an empty input list gets the helper's reason, so the helper is checked before the inputs
  // are counted.
  expect_error(run(without_helper_, "convert.pages.md", {}), ErrorKind::UnsupportedConversion, kHelperReason);
  expect_clean();
  EXPECT_EQ(testing::read_file(garbage.path), "not a document");
}

}  // namespace
}  // namespace quorvanta::engines::documents
