// Word documents through the built quorvanta, read back by the outside
// tools: the eight stored parts in order (zipinfo), each well-formed
// (xmllint) and the text as pandoc reads it.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/rich_tables_docx.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using testing::shell;

std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

TEST(DocxCli, PackagesReadBackWithTheOutsideTools) {
  const testing::TempDir dir;
  dir.write("notes.md",
            "# Notes\n\nSome *text* with a [link](https://example.org).\n\n1. one\n2. two\n\n> quoted\n\n```\ncode\n```\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n");
  dir.write("plain.txt", "First line\nsecond line\n\nNext paragraph.\n");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  EXPECT_NE(operations.out.find("convert.md.docx\t"), std::string::npos);
  EXPECT_NE(operations.out.find("convert.txt.docx\t"), std::string::npos);

  for (const char* source : {"notes.md", "plain.txt"}) {
    SCOPED_TRACE(source);
    const std::string id = std::string("convert.") + fs::path(source).extension().string().substr(1) + ".docx";
    const auto run = run_cli({"run", id, source}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path docx = dir / (fs::path(source).stem().string() + ".docx");
    const auto entries = shell("zipinfo " + quoted(docx));
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> names;
    std::istringstream lines(*entries);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("-rw-r--r--")) continue;
      EXPECT_NE(line.find(" stor 80-Jan-01 00:00 "), std::string::npos) << line;
      names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                               "docProps/core.xml", "word/_rels/document.xml.rels",
                                               "word/document.xml", "word/numbering.xml", "word/styles.xml"}));
    for (const std::string& name : names) {
      // unzip reads "[" as the start of a wildcard class.
      const std::string pattern = name.starts_with('[') ? "\\" + name : name;
      EXPECT_TRUE(shell("unzip -p " + quoted(docx) + " " + quoted(fs::path(pattern)) + " | xmllint --noout -").has_value())
          << name;
    }
    const auto text = shell("pandoc -f docx -t plain " + quoted(docx));
    ASSERT_TRUE(text.has_value());
    if (std::string(source) == "notes.md") {
      EXPECT_NE(collapsed(*text).find("Some text with a link."), std::string::npos) << *text;
      EXPECT_NE(collapsed(*text).find("quoted"), std::string::npos) << *text;
    } else {
      EXPECT_NE(collapsed(*text).find("First line second line"), std::string::npos) << *text;
      EXPECT_NE(collapsed(*text).find("Next paragraph."), std::string::npos) << *text;
    }
  }
}

TEST(DocxCli, RichTablesKeepTheirCellsInEveryTarget) {
  const testing::TempDir dir;
  const auto script = dir.write("tables.py", testing::kRichTablesDocxScript);
  ASSERT_TRUE(shell("/usr/bin/python3 " + quoted(script) + " " + quoted(dir / "tables.docx")));
  for (const char* target : {"md", "txt", "html", "epub"}) {
    SCOPED_TRACE(target);
    const auto run = run_cli({"run", std::string("convert.docx.") + target, "tables.docx"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("each such cell was joined into one line"), std::string::npos) << run.out;
    const fs::path out = dir / (std::string("tables.") + target);
    const auto text = std::string(target) == "epub" ? shell("pandoc -f epub -t plain " + quoted(out))
                                                     : std::optional(testing::read_file(out));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("[TABLE]"), std::string::npos) << *text;
    EXPECT_NE(collapsed(*text).find("second paragraph"), std::string::npos) << *text;
    EXPECT_NE(collapsed(*text).find("inner b"), std::string::npos) << *text;
  }
  const auto check = shell("java -jar /usr/share/java/epubcheck.jar " + quoted(dir / "tables.epub") + " 2>&1");
  ASSERT_TRUE(check.has_value());
  EXPECT_NE(check->find("No errors or warnings detected."), std::string::npos) << *check;
}

}  // namespace
}  // namespace quorvanta
