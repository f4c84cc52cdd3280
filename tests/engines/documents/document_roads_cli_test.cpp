// Documents through the built quorvanta and the real helper, each output read
// back by pandoc and, where it reads the format, LibreOffice: a line break in
// a table cell on every road that reads one, the text of Markdown's HTML
// blocks and its links within the document, pictures a document holds
// inside itself, and plain text in UTF-16 or holding control characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::collapsed;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;

// HTML with its line feeds gone and every break written "<br>".
std::string breaks_as_br(std::string html) {
  std::string out;
  for (char c : html)
    if (c != '\n') out += c;
  for (std::size_t at = out.find("<br />"); at != std::string::npos; at = out.find("<br />", at)) out.replace(at, 6, "<br>");
  return out;
}

// The text LibreOffice reads from each file, by the file's name.
std::vector<std::string> libreoffice_text(const testing::TempDir& dir, const std::vector<fs::path>& files) {
  std::string names;
  for (const fs::path& file : files) names += " " + quoted(file);
  const fs::path out = dir / "lo";
  EXPECT_TRUE(shell("cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) +
                    " soffice --headless --convert-to txt:Text --outdir " + quoted(out) + names + " >/dev/null 2>&1"));
  std::vector<std::string> texts;
  for (const fs::path& file : files) texts.push_back(read_file(out / (file.stem().string() + ".txt")));
  return texts;
}

// The document's own name for `format` ("md" reads as "gfm").
std::string pandoc_reader(const fs::path& file) {
  const std::string extension = file.extension().string().substr(1);
  return extension == "md" ? "gfm" : extension;
}

// Every road that reads a table from a document keeps a line break inside
// its cell: the table stays, its cell reads as two lines in pandoc and in
// LibreOffice, and nothing stands in for it.
TEST(DocumentRoadsCli, ALineBreakInATableCellStaysInItsCellOnEveryRoad) {
  const testing::TempDir dir;
  const auto html = dir.write("cells.html", testing::kLineBreakCellHtml);
  for (const char* format : {"docx", "odt", "epub"}) {
    ASSERT_TRUE(shell("pandoc --quiet --metadata title=Cells " + quoted(html) + " -o " +
                      quoted(dir / (std::string("cells.") + format))));
  }
  dir.write("cells.rtf", testing::kLineBreakCellRtf);
  const std::vector<std::pair<std::string, std::vector<std::string>>> roads = {
      {"docx", {"md", "txt", "html", "epub"}},
      {"odt", {"md", "txt", "html"}},
      {"rtf", {"md", "txt", "html", "epub"}},
      {"epub", {"md", "txt", "html", "docx"}},
  };
  std::vector<fs::path> for_libreoffice;
  for (const auto& [source, targets] : roads) {
    for (const std::string& target : targets) {
      SCOPED_TRACE(source + " to " + target);
      const fs::path out = dir / (source + "-out") / ("cells." + target);
      fs::create_directories(out.parent_path());
      const auto run = run_cli({"convert", "--to", target, "--out-dir", out.parent_path().string(),
                                "cells." + source},
                               dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.err;
      if (target == "txt") {
        const std::string text = read_file(out);
        EXPECT_NE(text.find("Alpha\nsecond\tBravo\t"), std::string::npos) << text;
        continue;
      }
      EXPECT_EQ(read_file(out).find("[TABLE]"), std::string::npos) << read_file(out);
      const auto read_back = shell("pandoc -f " + pandoc_reader(out) + " -t html " + quoted(out));
      ASSERT_TRUE(read_back);
      EXPECT_NE(breaks_as_br(*read_back).find("<td>Alpha<br>second</td><td>Bravo</td>"), std::string::npos)
          << *read_back;
      if (target == "html" || target == "docx") for_libreoffice.push_back(out);
    }
  }
  const std::vector<std::string> texts = libreoffice_text(dir, for_libreoffice);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(texts[i].find("Alpha\nsecond\nBravo"), std::string::npos) << for_libreoffice[i] << ":\n" << texts[i];
  }
}

// A README's HTML blocks keep their text in Word, e-book and PDF, and its
// links to a heading go to that heading in the Word document.
TEST(DocumentRoadsCli, MarkdownHtmlBlocksAndLinksWithinTheDocumentArePassedOn) {
  const testing::TempDir dir;
  dir.write("readme.md",
            "<p align=\"center\">\n  <img src=\"logo.png\" alt=\"Project logo\" width=\"200\">\n</p>\n\n"
            "<div align=\"center\">\n  A <b>fast</b> thing &amp; more.<br>Second line.\n  <!-- not text -->\n</div>\n\n"
            "<table>\n<tr><td>cell a</td><td>cell b</td></tr>\n</table>\n\n"
            "See [the end](#the-end) or [usage](#usage-notes).\n\n## Usage notes\n\nUse it.\n\n## The end\n\nDone.\n");
  const std::vector<std::string> texts = {"Project logo", "A fast thing & more.", "Second line.", "cell a", "cell b",
                                          "See the end or usage."};
  for (const char* target : {"docx", "epub", "pdf"}) {
    SCOPED_TRACE(target);
    const auto run = run_cli({"convert", "--to", target, "readme.md", "--json"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"Linked images were not included\""), std::string::npos) << run.out;
    const fs::path out = dir / (std::string("readme.") + target);
    const auto text = std::string(target) == "pdf" ? shell("pdftotext -layout " + quoted(out) + " -")
                                                    : shell("pandoc -f " + std::string(target) + " -t plain " + quoted(out));
    ASSERT_TRUE(text);
    for (const std::string& wanted : texts) EXPECT_NE(collapsed(*text).find(wanted), std::string::npos) << wanted << ":\n" << *text;
    EXPECT_EQ(text->find("not text"), std::string::npos) << *text;
  }
  const fs::path docx = dir / "readme.docx";
  const auto native = shell("pandoc -f docx -t native " + quoted(docx));
  ASSERT_TRUE(native);
  for (const char* wanted : {"( \"#the-end\" , \"\" )", "( \"#usage-notes\" , \"\" )", "2 ( \"the-end\" ,",
                             "2 ( \"usage-notes\" ,"}) {
    EXPECT_NE(collapsed(*native).find(wanted), std::string::npos) << wanted << ":\n" << *native;
  }
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) +
                    " soffice --headless --convert-to fodt readme.docx >/dev/null 2>&1"));
  const std::string flat = read_file(dir / "readme.fodt");
  for (const char* wanted : {"xlink:href=\"#the-end\"", "xlink:href=\"#usage-notes\"", "text:name=\"the-end\"",
                             "text:name=\"usage-notes\""}) {
    EXPECT_NE(flat.find(wanted), std::string::npos) << wanted;
  }
}

// A picture inside a Word or OpenDocument file has nowhere to go in Markdown
// or a page of HTML: it is left out, with the note that says so, and no
// link to a file that was never written is left behind.
TEST(DocumentRoadsCli, PicturesInsideADocumentAreLeftOutWithTheRightNote) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell("convert -size 8x8 xc:blue " + quoted(dir / "blue.png")));
  dir.write("pictures.md", "Before ![A blue square](blue.png) after.\n\nEnd.\n");
  for (const char* format : {"docx", "odt"}) {
    ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && pandoc --quiet pictures.md -o pictures." + format));
  }
  fs::remove(dir / "blue.png");
  const std::vector<std::pair<std::string, std::vector<std::string>>> roads = {
      {"docx", {"md", "html", "epub"}},
      {"odt", {"md", "html"}},
  };
  for (const auto& [source, targets] : roads) {
    for (const std::string& target : targets) {
      SCOPED_TRACE(source + " to " + target);
      const fs::path out = dir / (source + "-out") / ("pictures." + target);
      fs::create_directories(out.parent_path());
      const auto run = run_cli({"convert", "--to", target, "--out-dir", out.parent_path().string(),
                                "pictures." + source, "--json"},
                               dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_NE(run.out.find("\"Pictures were not included\""), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("Linked images"), std::string::npos) << run.out;
      const auto native = shell("pandoc -f " + pandoc_reader(out) + " -t native " + quoted(out));
      ASSERT_TRUE(native);
      EXPECT_EQ(native->find("Image"), std::string::npos) << *native;
      const auto text = shell("pandoc -f " + pandoc_reader(out) + " -t plain " + quoted(out));
      ASSERT_TRUE(text);
      EXPECT_NE(collapsed(*text).find("End."), std::string::npos) << *text;
      if (source == "docx") {
        EXPECT_NE(collapsed(*text).find("Before A blue square after."), std::string::npos) << *text;
      }
    }
  }
}

// UTF-16 text with its mark is taken on every road; a control character
// refuses the text on every road, wherever in the file it stands.
TEST(DocumentRoadsCli, TextTakesOneReadingOnEveryRoad) {
  const testing::TempDir dir;
  const std::string words = "Hello UTF-16 \xC3\xA9t\xC3\xA9\nSecond line\n";
  ASSERT_TRUE(shell("printf '%s' " + quoted(fs::path(words)) + " | iconv -f UTF-8 -t UTF-16 > " +
                    quoted(dir / "little.txt")));
  ASSERT_TRUE(shell("printf '# Title\\n\\nBody text\\n' | iconv -f UTF-8 -t UTF-16BE | { printf '\\376\\377'; cat; } > " +
                    quoted(dir / "big.md")));
  ASSERT_EQ(read_file(dir / "little.txt").substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(read_file(dir / "big.md").substr(0, 2), "\xFE\xFF");
  for (const char* target : {"docx", "pdf", "epub"}) {
    for (const auto& [source, wanted] : {std::pair{"little.txt", "Hello UTF-16 \xC3\xA9t\xC3\xA9 Second line"},
                                         std::pair{"big.md", "Title Body text"}}) {
      SCOPED_TRACE(std::string(source) + " to " + target);
      const auto run = run_cli({"convert", "--to", target, source}, dir.path());
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const fs::path out = dir / (fs::path(source).stem().string() + "." + target);
      const auto text = std::string(target) == "pdf" ? shell("pdftotext " + quoted(out) + " -")
                                                      : shell("pandoc -f " + std::string(target) + " -t plain " + quoted(out));
      ASSERT_TRUE(text);
      EXPECT_NE(collapsed(*text).find(wanted), std::string::npos) << *text;
    }
  }
  EXPECT_NE(collapsed(libreoffice_text(dir, {dir / "little.docx"})[0]).find("Hello UTF-16 \xC3\xA9t\xC3\xA9 Second line"),
            std::string::npos);

  dir.write("early.txt", "a\x07 bell\n");
  dir.write("late.txt", std::string(70000, 'a') + "\n\x07 bell\n");
  dir.write("marked.md", "# T\n\n" + std::string(70000, 'a') + "\n\x07 bell\n");
  for (const char* source : {"early.txt", "late.txt", "marked.md"}) {
    for (const char* target : {"md", "html", "docx", "pdf", "epub"}) {
      if (fs::path(source).extension() == std::string(".") + target) continue;
      SCOPED_TRACE(std::string(source) + " to " + target);
      const auto run = run_cli({"convert", "--to", target, source}, dir.path());
      EXPECT_EQ(run.exit_code, 1) << run.out;
      EXPECT_FALSE(fs::exists(dir / (fs::path(source).stem().string() + "." + target)));
    }
  }
}

}  // namespace
}  // namespace quorvanta
