// E-books through the built quorvanta, read back by the outside tools:
// epubcheck finds nothing, pandoc reads the source's text, zipinfo shows the
// stored entries in the writer's order, and a second run is byte-identical.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;

// Words of `text`, white space collapsed.
std::string words(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      // A blank only sets a flag, and the space is written just before the next visible character.
      // Leading blanks vanish because `out` is still empty, and trailing ones are never written:
      // "\n a \n b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

TEST(EpubCli, BooksPassEpubcheckAndReadBack) {
  const testing::TempDir dir;
  // The two level-1 headings make two chapters, and the quoted link in the second points back to a
  // heading in the first, so it has to cross files. One heading holds nothing but a picture, and
  // figure.png is not in the folder. The literal is broken after \xBC because the following c
  // would be read as another hex digit.
  dir.write("book.md",
            "---\ntitle: Ignored\nlang: de\n---\n# Erstes Kapitel\n\nEin *Absatz* mit [Link](https://example.org).\n\n"
            "- eins\n- zwei\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n# Zweites Kapitel\n\n> Zitat [zur\xC3\xBC" "ck](#erstes-kapitel)\n\n"
            "## ![](figure.png)\n\n### Tief\n\nEnde.\n");
  dir.write("notes.txt", "First paragraph\nstill first.\n\nSecond paragraph.\n");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  // The tab closes the id, so a longer id that merely starts with the same letters does not count.
  EXPECT_NE(operations.out.find("convert.md.epub\t"), std::string::npos);
  EXPECT_NE(operations.out.find("convert.txt.epub\t"), std::string::npos);

  for (const char* source : {"book.md", "notes.txt"}) {
    SCOPED_TRACE(source);
    // extension() returns ".md" with its dot, and substr(1) drops it, which gives
    // "convert.md.epub".
    const std::string id = std::string("convert.") + fs::path(source).extension().string().substr(1) + ".epub";
    const auto first = run_cli({"run", id, source}, dir.path());
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const fs::path book = dir / (fs::path(source).stem().string() + ".epub");
    const auto check = shell("java -jar /usr/share/java/epubcheck.jar " + quoted(book) + " 2>&1");
    ASSERT_TRUE(check.has_value());
    EXPECT_NE(check->find("No errors or warnings detected."), std::string::npos) << *check;
    const auto text = shell("pandoc -f epub -t plain " + quoted(book));
    ASSERT_TRUE(text.has_value());
    if (std::string(source) == "book.md") {
      // pandoc wraps plain text at its own width, so the sentence is searched for only after
      // words() has joined the lines.
      EXPECT_NE(words(*text).find("Ein Absatz mit Link."), std::string::npos) << *text;
      EXPECT_NE(words(*text).find("Zweites Kapitel"), std::string::npos) << *text;
    } else {
      EXPECT_NE(words(*text).find("First paragraph still first. Second paragraph."), std::string::npos) << *text;
    }
    // The first book is still in place, so this run has to take the next free name, "book 2.epub".
    // The comparison needs both files: a clock reading or a random id stored in the package could
    // make them differ.
    ASSERT_EQ(run_cli({"run", id, source}, dir.path()).exit_code, 0);
    const fs::path again = dir / (fs::path(source).stem().string() + " 2.epub");
    EXPECT_EQ(read_file(again), read_file(book));
  }

  const auto entries = shell("zipinfo " + quoted(dir / "book.epub"));
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  std::istringstream lines(*entries);
  for (std::string line; std::getline(lines, line);) {
    // zipinfo also prints a heading and a totals line; entry lines are the ones that begin with
    // the permissions.
    if (!line.starts_with("-rw-r--r--")) continue;
    // "stor" means stored without compression. The time is fixed at the earliest date a ZIP entry
    // can hold, so it does not depend on when the test runs.
    EXPECT_NE(line.find(" stor 80-Jan-01 00:00 "), std::string::npos) << line;
    // The name is what follows the last space, which holds as long as no entry name contains a
    // space.
    names.push_back(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/chapter-0001.xhtml",
                                             "OEBPS/chapter-0002.xhtml", "OEBPS/content.opf", "OEBPS/nav.xhtml",
                                             "OEBPS/style.css", "OEBPS/toc.ncx"}));
  const auto opf = shell("unzip -p " + quoted(dir / "book.epub") + " OEBPS/content.opf");
  ASSERT_TRUE(opf.has_value());
  // The title is the file name without its extension, not the "Ignored" of the front matter, while
  // the language does come from the front matter.
  EXPECT_NE(opf->find("<dc:title>book</dc:title><dc:language>de</dc:language>"), std::string::npos) << *opf;
}

// Notes whose only content is a link, in a Word file pandoc makes: the book
// keeps every note's text, as pandoc reads it from the Word file.
TEST(EpubCli, NotesThatHoldOnlyALinkKeepIt) {
  const testing::TempDir dir;
  // Note 1 is a bare address, so its text is the address itself; notes 2 and 3 have a label apart
  // from the target; note 4 has no link and serves as the comparison.
  dir.write("notes.md",
            "One[^1], two[^2], three[^3] and four[^4].\n\n[^1]: <https://example.org/>\n\n"
            "[^2]: [Sample](https://example.com/page)\n\n[^3]: [Example site](https://example.net/)\n\n"
            "[^4]: Plain words.\n");
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && pandoc notes.md -o notes.docx").has_value());
  const auto source = shell("pandoc -f docx -t plain " + quoted(dir / "notes.docx"));
  ASSERT_TRUE(source.has_value());
  const auto run = run_cli({"run", "convert.docx.epub", "notes.docx"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto book = shell("pandoc -f epub -t plain " + quoted(dir / "notes.epub"));
  ASSERT_TRUE(book.has_value());
  for (const char* text : {"https://example.org/", "Sample", "Example site", "Plain words."}) {
    SCOPED_TRACE(text);
    // This checks the fixture first: a text that pandoc cannot find in the Word file would say
    // nothing about the book.
    ASSERT_NE(source->find(text), std::string::npos) << *source;
    EXPECT_NE(book->find(text), std::string::npos) << *book;
  }
  const auto links = shell("unzip -p " + quoted(dir / "notes.epub") + " OEBPS/chapter-0001.xhtml");
  ASSERT_TRUE(links.has_value());
  // The plain text shows labels only, so a lost target would go unnoticed above. The markup is
  // searched for the targets themselves, all in the first chapter since the document has no
  // heading to split at.
  for (const char* target : {"https://example.org/", "https://example.com/page", "https://example.net/"}) {
    EXPECT_NE(links->find(std::string("<a href=\"") + target + "\">"), std::string::npos) << *links;
  }
}

TEST(EpubCli, BadMarkdownFailsAndLeavesTheFolderAsItWas) {
  const testing::TempDir dir;
  // Each '>' opens one more quote, so 80 of them go past the 64 levels named in the message.
  const std::string deep = std::string(80, '>') + " deep\n";
  dir.write("deep.md", deep);
  const auto run = run_cli({"run", "convert.md.epub", "deep.md"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  // Both streams are joined, so the test does not fix which of them carries the message.
  EXPECT_NE((run.out + run.err).find("Markdown nesting limit exceeded (maximum 64)"), std::string::npos)
      << run.out << run.err;
  // The listing is compared as a whole, so a half-written book or a leftover temporary file would
  // fail here.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"deep.md"});
  EXPECT_EQ(read_file(dir / "deep.md"), deep);
}

}  // namespace
}  // namespace quorvanta
