// Office rendering through the built quorvanta with the stand-in helper
// drawing the PDF: the listed operations, a published PDF and page images,
// the Word version's page size by region, and failures that leave the folder
// as it was. The job works in the temporary folder (TMPDIR), where the
// stand-in finds its script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engines/documents/documents_cli_support.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_cli;

// A NAME=value entry for the last argument of run_cli. Tests of an unusable helper pass another
// value under the same name.
const std::string kWithStandIn = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_STANDIN;



TEST(OfficeRenderCli, ListsTheRenderingIdsAndTheIdsIntoPages) {
  const testing::TempDir dir;
  const auto with = run_cli({"operations", "--available"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(with.exit_code, 0) << with.err;
  // The tab after each id makes the match end where the id ends, so a longer id with the same
  // beginning cannot satisfy it.
  for (const char* id : {"convert.docx.pdf\t", "convert.pptx.png\t", "convert.xlsx.pdf\t", "convert.md.jpg\t",
                         "convert.epub.pdf\t", "convert.rtf.png\t", "convert.txt.pdf\t", "convert.pages.pdf\t"})
    EXPECT_NE(with.out.find(id), std::string::npos) << id;
  EXPECT_NE(with.out.find("convert.md.pages\t"), std::string::npos);
  // A helper given by a relative path does not count as available, so the rendering id must be
  // gone from the list.
  const auto without = run_cli({"operations", "--available"}, dir.path(), {"QUORVANTA_DOC_HELPER=relative-helper"});
  EXPECT_EQ(without.out.find("convert.docx.pdf\t"), std::string::npos);
}

TEST(OfficeRenderCli, ConvertsToPdfAndToPageImages) {
  const testing::TempDir dir;
  const std::string docx = testing::small_office_package("word/document.xml");
  dir.write("report.docx", docx);
  const auto pdf = run_cli({"convert", "report.docx", "--to", "pdf"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(pdf.exit_code, 0) << pdf.out << pdf.err;
  EXPECT_TRUE(read_file(dir / "report.pdf").starts_with("%PDF-"));
  // A docx is laid out directly, so the note about a Word version, which the Markdown test
  // expects, must not appear.
  EXPECT_EQ((pdf.out + pdf.err).find("Layout follows"), std::string::npos);

  const auto png = run_cli({"convert", "report.docx", "--to", "png"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(png.exit_code, 0) << png.out << png.err;
  ASSERT_TRUE(fs::is_directory(dir / "report"));
  const std::vector<std::string> pages = testing::folder_names(dir / "report");
  // Must stop the test on failure, because pages[0] is read next. The page's file name is taken
  // from the folder and not fixed here.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(read_file(dir / "report" / pages[0]).starts_with("\x89PNG"));
  // Compares the whole folder, so a leftover working file would fail the test. The PDF of the
  // first run must survive the second one.
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"report", "report.docx", "report.pdf"}));
  EXPECT_EQ(read_file(dir / "report.docx"), docx);
}

TEST(OfficeRenderCli, MarkdownGoesThroughAWordVersionSizedForTheRegion) {
  const testing::TempDir dir;
  const testing::TempDir seen;
  const testing::TempDir work;
  dir.write("notes.md", "# Notes\n\nSee ![chart](chart.png).\n");
  work.write("standin.script", "record " + seen.path().string() + "\n");
  // Widths are in twentieths of a point: 12240 is 8.5 inches, the width of US Letter, and 11906 is
  // about 210 mm, the width of A4.
  for (const auto& [locale, width] : {std::pair{"en_US.UTF-8", "w:w=\"12240\""}, std::pair{"fr_FR.UTF-8", "w:w=\"11906\""}}) {
    SCOPED_TRACE(locale);
    const auto run = run_cli({"run", "convert.md.pdf", "notes.md"}, dir.path(),
                             {kWithStandIn, std::string("LC_ALL=") + locale, "TMPDIR=" + work.path().string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string output = run.out + run.err;
    EXPECT_NE(output.find("Layout follows a Word document version of this file; complex formatting may differ."),
              std::string::npos)
        << output;
    // No chart.png exists in the folder. The conversion still succeeds and only reports the image
    // as left out.
    EXPECT_NE(output.find("Linked images were not included"), std::string::npos) << output;
    EXPECT_NE(read_file(seen / "input").find(width), std::string::npos);
    // The source is Markdown, yet the helper is asked for docx, which shows that it gets the
    // generated Word version.
    EXPECT_NE(read_file(seen / "request.json").find("\"input_format\":\"docx\""), std::string::npos);
    // Lets the second locale start from the same folder content as the first.
    fs::remove(dir / "notes.pdf");
  }
}

TEST(OfficeRenderCli, FailuresLeaveTheFolderAsItWas) {
  const testing::TempDir dir;
  const testing::TempDir work;
  const std::string pptx = testing::small_office_package("ppt/presentation.xml");
  dir.write("deck.pptx", pptx);
  const fs::path broken = dir.write("broken.bin", "%PDF-1.4\nno objects here\n");
  work.write("standin.script", "copy " + broken.string() + "\n");
  const std::string tmpdir = "TMPDIR=" + work.path().string();
  for (const char* target : {"pdf", "png"}) {
    const auto run = run_cli({"convert", "deck.pptx", "--to", target}, dir.path(), {kWithStandIn, tmpdir});
    EXPECT_EQ(run.exit_code, 1) << target << run.out << run.err;
    EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"broken.bin", "deck.pptx"}));
    // Only the script may remain, so the job has to clear its temporary files after a failure too.
    EXPECT_EQ(work.listing(), std::vector<std::string>{"standin.script"});
  }
  // Here the helper cannot be started at all. The exit code is only required to be nonzero, but
  // both folders must again be unchanged.
  const auto missing = run_cli({"convert", "deck.pptx", "--to", "pdf"}, dir.path(),
                               {"QUORVANTA_DOC_HELPER=/nonexistent/helper", tmpdir});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"broken.bin", "deck.pptx"}));
  EXPECT_EQ(work.listing(), std::vector<std::string>{"standin.script"});
  EXPECT_EQ(read_file(dir / "deck.pptx"), pptx);
}

}  // namespace
}  // namespace quorvanta
