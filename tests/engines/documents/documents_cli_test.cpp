// The documents engine through the built quorvanta with the stand-in helper:
// the operations it lists, published extractions and their notes, and a
// failing helper that leaves the folder as it was.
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

// An environment entry in NAME=value form, handed to run_cli for each run that should find a
// helper.
const std::string kWithStandIn = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_STANDIN;



// Counts how many of the expected extraction ids are listed: eight sources into three targets,
// plus three sheets into Markdown, so at most 8 * 3 + 3 = 27. The tab after each id keeps a longer
// id with the same beginning from matching, and an id listed twice still counts once.
std::size_t extraction_ids_listed(const std::string& listing_text) {
  std::size_t count = 0;
  for (std::string_view source : {"epub", "docx", "rtf", "doc", "odt", "pptx", "ppt", "odp"})
    for (std::string_view target : {"md", "txt", "html"})
      count += listing_text.find("convert." + std::string(source) + "." + std::string(target) + "\t") != std::string::npos;
  for (std::string_view id : {"convert.xlsx.md\t", "convert.xls.md\t", "convert.ods.md\t"})
    count += listing_text.find(id) != std::string::npos;
  return count;
}

TEST(DocumentsCli, ListsTheExtractionsOnlyWithAHelper) {
  const testing::TempDir dir;
  const auto with = run_cli({"operations", "--available"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(with.exit_code, 0) << with.err;
  EXPECT_EQ(extraction_ids_listed(with.out), 27u) << with.out;
  // A relative path is refused and still ends the search, so no helper beside the program or on
  // PATH can turn up. Leaving the variable unset would not ensure that.
  const auto without = run_cli({"operations", "--available"}, dir.path(), {"QUORVANTA_DOC_HELPER=relative-helper"});
  ASSERT_EQ(without.exit_code, 0) << without.err;
  EXPECT_EQ(extraction_ids_listed(without.out), 0u);
  const auto engines = run_cli({"engines"}, dir.path(), {kWithStandIn});
  EXPECT_NE(engines.out.find("apple-documents"), std::string::npos) << engines.out;
}

TEST(DocumentsCli, PublishesTheExtractedTextsWithTheHelpersNotes) {
  const testing::TempDir dir;
  const std::string docx = testing::small_office_package("word/document.xml");
  dir.write("report.docx", docx);
  // Each piece tries one rule of the later conversions: a heading, bullets, a table, a <br>,
  // another raw tag, a link with a script target and a link within the document.
  const std::string markdown = "# Report\n\n- a\n- b\n\n| x | y |\n|---|---|\n\nline<br>break <b>bold</b> "
                               "[bad](javascript:alert(1)) [here](#frag)\n";
  const fs::path fixture = dir.write("fixture.md.in", markdown);
  // The script's first line names the Markdown to hand back, and each warn line is expected to
  // come out as a note.
  dir.write("standin.script", "copy " + fixture.string() + "\nwarn Pictures were not included\nwarn second\n");

  const auto md = run_cli({"run", "convert.docx.md", "report.docx"}, dir.path(), {kWithStandIn});
  ASSERT_EQ(md.exit_code, 0) << md.err;
  EXPECT_EQ(read_file(dir / "report.md"), markdown);
  const std::string output = md.out + md.err;
  const std::size_t first = output.find("note: Pictures were not included");
  ASSERT_NE(first, std::string::npos) << output;
  // The search starts at the first note, so the notes must also come in the helper's order.
  EXPECT_NE(output.find("note: second", first), std::string::npos) << output;

  ASSERT_EQ(run_cli({"run", "convert.docx.txt", "report.docx"}, dir.path(), {kWithStandIn}).exit_code, 0);
  // Plain text drops the heading mark and the table's rule row, ends each cell with a tab ("| x |
  // y |" becomes "x\ty\t"), turns <br> into a line feed, strips the other tags and keeps only the
  // words of links.
  EXPECT_EQ(read_file(dir / "report.txt"), "Report\n\u2022 a\n\u2022 b\nx\ty\t\nline\nbreak bold bad here\n");

  ASSERT_EQ(run_cli({"run", "convert.docx.html", "report.docx"}, dir.path(), {kWithStandIn}).exit_code, 0);
  const std::string page = read_file(dir / "report.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Converted document</title>"))
      << page;
  // In HTML only <br> stays a tag. <b> is escaped and shows as text, the link with the script
  // target keeps just its word, and the link to a fragment stays a link.
  EXPECT_NE(page.find("line<br />\nbreak &lt;b&gt;bold&lt;/b&gt; bad <a href=\"#frag\">here</a>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("javascript"), std::string::npos);
  // The exact listing also shows that no working file stays behind beside the three outputs.
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"fixture.md.in", "report.docx", "report.html", "report.md",
                                                           "report.txt", "standin.script"}));
  EXPECT_EQ(read_file(dir / "report.docx"), docx);
}

TEST(DocumentsCli, AHelperErrorExitsOneAndLeavesTheFolderAsItWas) {
  const testing::TempDir dir;
  const std::string docx = testing::small_office_package("word/document.xml");
  dir.write("report.docx", docx);
  // The answer is an error whose message holds the placeholder {input}. The user must see the real
  // path of the document in its place, and no name of a working folder.
  dir.write("standin.script",
            "respond {\"version\":3,\"status\":\"error\",\"warnings\":[],\"needs_ocr\":false,"
            "\"error\":{\"code\":\"decode\",\"message\":\"Convert document '{input}': damaged table\"}}\n");
  const auto run = run_cli({"run", "convert.docx.txt", "report.docx"}, dir.path(), {kWithStandIn});
  EXPECT_EQ(run.exit_code, 1);
  const std::string output = run.out + run.err;
  EXPECT_NE(output.find("Convert document '" + (dir / "report.docx").string() + "': damaged table"), std::string::npos)
      << output;
  EXPECT_EQ(output.find(".quorvanta-doc-"), std::string::npos) << output;
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"report.docx", "standin.script"}));
  EXPECT_EQ(read_file(dir / "report.docx"), docx);
}

}  // namespace
}  // namespace quorvanta
