// Word documents through the built quorvanta, read back by the outside
// tools: the eight stored parts in order (zipinfo), each well-formed
// (xmllint) and the text as pandoc reads it; an RTF whose table nesting
// skips a level, through every RTF target.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/engines/documents/rich_tables_docx.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::collapsed;
using testing::quoted;
using testing::run_cli;
using testing::shell;

// Converts small source files with the built program, each in a temporary folder, and judges the
// output by the text that other readers find in it. Each test writes or builds its source, calls
// run_cli, requires exit code 0, then gets text through shell or a plain file read and searches
// it. ASSERT guards the steps that later ones depend on, and EXPECT lets the remaining checks go
// on after a mismatch. The tests need the external commands on the machine, as well as the program
// itself.
TEST(DocxCli, PackagesReadBackWithTheOutsideTools) {
  const testing::TempDir dir;
  dir.write("notes.md",
            "# Notes\n\nSome *text* with a [link](https://example.org).\n\n1. one\n2. two\n\n> quoted\n\n```\ncode\n```\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n");
  dir.write("plain.txt", "First line\nsecond line\n\nNext paragraph.\n");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  // The tab closes the id column, so a longer id that merely begins with these characters would
  // not match.
  EXPECT_NE(operations.out.find("convert.md.docx\t"), std::string::npos);
  EXPECT_NE(operations.out.find("convert.txt.docx\t"), std::string::npos);

  for (const char* source : {"notes.md", "plain.txt"}) {
    SCOPED_TRACE(source);
    // For notes.md the extension is ".md" and substr(1) drops its dot, which gives
    // convert.md.docx; the stem below gives notes.docx.
    const std::string id = std::string("convert.") + fs::path(source).extension().string().substr(1) + ".docx";
    const auto run = run_cli({"run", id, source}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path docx = dir / (fs::path(source).stem().string() + ".docx");
    const auto entries = shell("zipinfo " + quoted(docx));
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> names;
    std::istringstream lines(*entries);
    for (std::string line; std::getline(lines, line);) {
      // zipinfo also prints header and total lines, and only entry lines begin with permissions.
      // An entry with other permissions is skipped here and then shows up as a missing name in the
      // comparison below.
      if (!line.starts_with("-rw-r--r--")) continue;
      // "stor" marks an entry kept without compression, and 1 January 1980 is the earliest date a
      // zip entry can hold. A package stamped with the time of the run would fail here.
      EXPECT_NE(line.find(" stor 80-Jan-01 00:00 "), std::string::npos) << line;
      names.push_back(line.substr(line.rfind(' ') + 1));
    }
    // Comparing whole vectors checks the order and the number of the parts, so an extra or
    // repeated part fails too.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                               "docProps/core.xml", "word/_rels/document.xml.rels",
                                               "word/document.xml", "word/numbering.xml", "word/styles.xml"}));
    for (const std::string& name : names) {
      // unzip reads "[" as the start of a wildcard class.
      const std::string pattern = name.starts_with('[') ? "\\" + name : name;
      // A pipeline ends with the status of its last command, so xmllint's verdict on the part is
      // what counts here.
      EXPECT_TRUE(shell("unzip -p " + quoted(docx) + " " + quoted(fs::path(pattern)) + " | xmllint --noout -").has_value())
          << name;
    }
    const auto text = shell("pandoc -f docx -t plain " + quoted(docx));
    ASSERT_TRUE(text.has_value());
    // source is a const char*, so without the std::string the comparison would be between
    // pointers, not texts.
    if (std::string(source) == "notes.md") {
      EXPECT_NE(collapsed(*text).find("Some text with a link."), std::string::npos) << *text;
      EXPECT_NE(collapsed(*text).find("quoted"), std::string::npos) << *text;
    } else {
      // The two source lines belong to one paragraph and are looked for as one phrase, with a
      // space where the line break stood.
      EXPECT_NE(collapsed(*text).find("First line second line"), std::string::npos) << *text;
      EXPECT_NE(collapsed(*text).find("Next paragraph."), std::string::npos) << *text;
    }
  }
}

TEST(DocxCli, RichTablesKeepTheirCellsInEveryTarget) {
  const testing::TempDir dir;
  const auto script = dir.write("tables.py", testing::kRichTablesDocxScript);
  // The loop converts this one file four times, so nothing below makes sense unless the script
  // built it.
  ASSERT_TRUE(shell("/usr/bin/python3 " + quoted(script) + " " + quoted(dir / "tables.docx")));
  for (const char* target : {"md", "txt", "html", "epub"}) {
    SCOPED_TRACE(target);
    const auto run = run_cli({"run", std::string("convert.docx.") + target, "tables.docx"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("each such cell was joined into one line"), std::string::npos) << run.out;
    const fs::path out = dir / (std::string("tables.") + target);
    // An EPUB is a zip archive, so pandoc extracts its text; the other three targets are text
    // files and are read directly. The std::optional gives both branches one type.
    const auto text = std::string(target) == "epub" ? shell("pandoc -f epub -t plain " + quoted(out))
                                                     : std::optional(testing::read_file(out));
    ASSERT_TRUE(text.has_value());
    // pandoc's plain writer prints [TABLE] for a table it cannot lay out as text, which would hide
    // the cells this test looks for.
    EXPECT_EQ(text->find("[TABLE]"), std::string::npos) << *text;
    EXPECT_NE(collapsed(*text).find("second paragraph"), std::string::npos) << *text;
    EXPECT_NE(collapsed(*text).find("inner b"), std::string::npos) << *text;
  }
  // Runs after the loop because it needs the tables.epub left by the last pass. With 2>&1 the
  // verdict is found on whichever stream it was printed.
  const auto check = shell("java -jar /usr/share/java/epubcheck.jar " + quoted(dir / "tables.epub") + " 2>&1");
  ASSERT_TRUE(check.has_value());
  EXPECT_NE(check->find("No errors or warnings detected."), std::string::npos) << *check;
}

// Whether `texts` all stand in `text`, in this order.
bool in_order(const std::string& text, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& wanted : texts) {
    at = text.find(wanted, at);
    if (at == std::string::npos) return false;
    // Stepping past the match keeps one occurrence from serving twice: for {"a", "a"} in "a", the
    // second search starts at 1 and fails.
    at += wanted.size();
  }
  return true;
}

// A table row whose nested cells skip depths (\itap2, then \itap5 closed by
// \nestcell, then \itap2 and \itap1 again), after a row that nests for real:
// pandoc reads every text, and so does each RTF target, in order, where
// LibreOffice alone read none and every target answered "No text found".
TEST(RtfCli, NestedCellsThatSkipALevelKeepEveryTextInEveryTarget) {
  const testing::TempDir made;
  const fs::path rtf = made.write("rows.rtf",
                                  "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\n"
                                  "\\trowd\\cellx6000\n"
                                  "\\pard\\intbl\\itap2 Inner A\\nestcell\n"
                                  "\\pard\\intbl\\itap2 Inner B\\nestcell\n"
                                  "{\\*\\nesttableprops\\trowd\\cellx2000\\cellx4000\\nestrow}\n"
                                  "\\pard\\intbl\\itap1 Outer one\\cell\n"
                                  "\\row\n"
                                  "\\trowd\\cellx6000\n"
                                  "\\pard\\intbl\\itap2 Parent before\\par\n"
                                  "\\pard\\intbl\\itap5 Child at skipped level\\nestcell\n"
                                  "\\pard\\intbl\\itap2 Parent after\\nestcell\n"
                                  "\\pard\\intbl\\itap1 Outer cell\\cell\n"
                                  "\\row\n"
                                  "}\n");
  const std::vector<std::string> texts = {"Inner A",       "Inner B",       "Outer one", "Parent before",
                                          "Child at skipped level", "Parent after", "Outer cell"};
  // Reading the source itself first shows that the RTF is legible to another reader, so a failure
  // further down points at the conversion.
  const auto pandoc = shell("pandoc -f rtf -t plain " + quoted(rtf));
  ASSERT_TRUE(pandoc.has_value());
  EXPECT_TRUE(in_order(*pandoc, texts)) << *pandoc;

  const testing::TempDir listing;
  const auto operations = run_cli({"operations", "--available"}, listing.path());
  struct Target {
    std::string extension;
    std::string output;  // in its folder
    std::string reader;  // prints the output's text: the command before its path and after it
    std::string after;
  };
  // The command is reader, path, then after: for PDF, pdftotext, the quoted path and " -", which
  // sends the text to standard output instead of a file. Image targets put their pages in a rows
  // folder, and the first page must hold all seven texts.
  const std::vector<Target> targets = {
      {"md", "rows.md", "cat", ""},
      {"txt", "rows.txt", "cat", ""},
      {"html", "rows.html", "cat", ""},
      {"docx", "rows.docx", "pandoc -f docx -t plain", ""},
      {"epub", "rows.epub", "pandoc -f epub -t plain", ""},
      {"pdf", "rows.pdf", "pdftotext", " -"},
      {"jpg", "rows/rows-1.jpg", "tesseract", " - 2>/dev/null"},
      {"png", "rows/rows-1.png", "tesseract", " - 2>/dev/null"},
      {"pages", "rows.pages", "", ""},  // read back by our own Pages reader
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.extension);
    EXPECT_NE(operations.out.find("convert.rtf." + t.extension + "\tconvert\tavailable"), std::string::npos);
    // A fresh folder for each target means the file found below can only come from this
    // conversion.
    const testing::TempDir dir;
    fs::copy_file(rtf, dir / "rows.rtf");
    const auto run = run_cli({"convert", "rows.rtf", "--to", t.extension}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(dir / t.output)) << run.out;
    std::optional<std::string> text;
    if (t.reader.empty()) {
      // An empty reader means a second conversion, from rows.pages to text. It writes into its own
      // folder, and its name follows the input's stem, hence read/rows.txt.
      fs::create_directory(dir / "read");
      ASSERT_EQ(run_cli({"convert", t.output, "--to", "txt", "--out-dir", "read"}, dir.path()).exit_code, 0);
      text = testing::read_file(dir / "read" / "rows.txt");
    } else {
      text = shell(t.reader + " " + quoted(dir / t.output) + t.after);
    }
    ASSERT_TRUE(text.has_value());
    // Page layout may break a text across lines, so the search runs on the collapsed form.
    EXPECT_TRUE(in_order(collapsed(*text), texts)) << *text;
  }
}

}  // namespace
}  // namespace quorvanta
