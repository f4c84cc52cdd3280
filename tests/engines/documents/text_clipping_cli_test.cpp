// Text clippings through the built quorvanta: the operations it lists, the
// five served conversions, the unavailable ones with their reasons, and a
// broken clipping that leaves the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_cli;

const std::string kWithStandIn = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_STANDIN;
// The runs below expect a relative path here to count as no helper at all: they get "Document
// helper is not installed", not a failure to start it.
const std::string kWithoutHelper = "QUORVANTA_DOC_HELPER=relative-helper";
const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/text_clipping";

// The tab closes the id, so "convert.text_clipping.md" is not found inside a longer id that merely
// starts with it. Nothing pins the start of the line.
bool lists(const std::string& listing, const std::string& id) { return listing.find(id + "\t") != std::string::npos; }

// Takes the same listing twice. Five targets must appear both times, the other four exactly when
// the helper is set, so a target offered without its helper fails as surely as a missing one.
TEST(TextClippingCli, ListsTheFiveServedConversions) {
  const testing::TempDir dir;
  for (const std::string& env : {kWithStandIn, kWithoutHelper}) {
    const auto listed = run_cli({"operations", "--available"}, dir.path(), {env});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (const char* target : {"docx", "txt", "md", "html", "epub"})
      EXPECT_TRUE(lists(listed.out, std::string("convert.text_clipping.") + target)) << env << " " << target;
    // PDF and pictures through Office rendering, which needs the helper.
    for (const char* target : {"pdf", "png", "jpg"})
      EXPECT_EQ(lists(listed.out, std::string("convert.text_clipping.") + target), env == kWithStandIn)
          << env << " " << target;
    // Into Pages needs the document helper's Pages writer.
    EXPECT_EQ(lists(listed.out, "convert.text_clipping.pages"), env == kWithStandIn) << env;
  }
}

// All five targets run with no helper, so success means the text was converted in-process.
TEST(TextClippingCli, ConvertsANoteIntoEveryServedTarget) {
  const testing::TempDir dir;
  fs::copy_file(kFixtures / "plain.textClipping", dir / "note.textClipping");
  // Kept for the last check, that five conversions leave the source byte for byte as it was.
  const std::string source = read_file(dir / "note.textClipping");
  for (const char* target : {"md", "txt", "html", "docx", "epub"}) {
    // The input is given relative to the working folder, and each output takes its stem:
    // note.textClipping becomes note.md beside it.
    const auto converted = run_cli({"run", std::string("convert.text_clipping.") + target, "note.textClipping"},
                                   dir.path(), {kWithoutHelper});
    EXPECT_EQ(converted.exit_code, 0) << target << ": " << converted.err;
  }
  EXPECT_EQ(read_file(dir / "note.md"), "Hello clipping\nsecond line");
  EXPECT_EQ(read_file(dir / "note.txt"), "Hello clipping\nsecond line");
  EXPECT_NE(read_file(dir / "note.html").find("<p>Hello clipping<br>\nsecond line</p>"), std::string::npos);
  // Word and e-book files are ZIP containers, which start with "PK". The check goes no deeper than
  // that.
  EXPECT_TRUE(read_file(dir / "note.docx").starts_with("PK"));
  EXPECT_TRUE(read_file(dir / "note.epub").starts_with("PK"));
  // The list is exact: the source and five outputs in name order. A leftover staging file would
  // make it longer.
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"note.docx", "note.epub", "note.html",
                                                                         "note.md", "note.textClipping", "note.txt"}));
  EXPECT_EQ(read_file(dir / "note.textClipping"), source);
}

TEST(TextClippingCli, RichClippingsAndTheirNotes) {
  const testing::TempDir dir;
  fs::copy_file(kFixtures / "rich.textClipping", dir / "rich.textClipping");
  const auto docx = run_cli({"run", "convert.text_clipping.docx", "rich.textClipping"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(docx.exit_code, 0) << docx.err;
  // Both streams are joined, so the test holds wherever the program prints the note.
  const std::string output = docx.out + docx.err;
  const std::string note = "note: Pictures and attachments in the clipping were not included";
  const std::size_t first = output.find(note);
  ASSERT_NE(first, std::string::npos) << output;
  // Searching again from one past the first hit finds a second copy, if there is one. The note
  // must be printed once.
  EXPECT_EQ(output.find(note, first + 1), std::string::npos) << output;
  EXPECT_TRUE(read_file(dir / "rich.docx").starts_with("PK"));
}

TEST(TextClippingCli, UnavailableTargetsAndBrokenClippingsWriteNothing) {
  const testing::TempDir dir;
  fs::copy_file(kFixtures / "plain.textClipping", dir / "note.textClipping");
  fs::copy_file(kFixtures / "rtf_only.textClipping", dir / "rich.textClipping");
  // The inner dictionary has a key with no value, which makes the property list malformed although
  // its tags are balanced.
  const fs::path broken = dir.write("broken.textClipping", "<plist><dict><key>UTI-Data</key></dict></plist>");
  for (const char* target : {"pdf", "png", "jpg"}) {
    const auto refused = run_cli({"run", std::string("convert.text_clipping.") + target, "note.textClipping"},
                                 dir.path(), {kWithoutHelper});
    EXPECT_NE(refused.exit_code, 0) << target;
    EXPECT_NE(refused.err.find("Document helper is not installed (set QUORVANTA_DOC_HELPER"), std::string::npos)
        << refused.err;
  }
  const auto pages = run_cli({"run", "convert.text_clipping.pages", "note.textClipping"}, dir.path(), {kWithoutHelper});
  EXPECT_NE(pages.exit_code, 0);
  EXPECT_NE(pages.err.find("Document helper is not installed (set QUORVANTA_DOC_HELPER"), std::string::npos)
      << pages.err;
  // This clipping holds RTF and no plain text, so even a txt target needs the helper.
  const auto rtf_only = run_cli({"run", "convert.text_clipping.txt", "rich.textClipping"}, dir.path(), {kWithoutHelper});
  EXPECT_EQ(rtf_only.exit_code, 1);
  EXPECT_NE(rtf_only.err.find("Document helper is not installed (set QUORVANTA_DOC_HELPER"), std::string::npos)
      << rtf_only.err;
  const auto bad = run_cli({"run", "convert.text_clipping.md", "broken.textClipping"}, dir.path(), {kWithoutHelper});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("malformed XML property list"), std::string::npos) << bad.err;
  // After six refused runs the three inputs are all that may remain.
  EXPECT_EQ(testing::folder_names(dir.path()),
            (std::vector<std::string>{"broken.textClipping", "note.textClipping", "rich.textClipping"}));
  EXPECT_EQ(read_file(broken), "<plist><dict><key>UTI-Data</key></dict></plist>");
}

}  // namespace
}  // namespace quorvanta
