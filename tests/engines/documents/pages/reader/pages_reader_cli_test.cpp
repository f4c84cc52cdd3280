// Pages documents through the built quorvanta with the real helper beside it:
// the listed operations, Markdown byte for byte from a file and from a
// package folder, the other text targets, every target of a document with
// notes, a text box, a page header and footer, two lists and a table cell
// with a line break read back by other programs (pandoc, pdftotext), rendering,
// and refusals in one sentence. Cases skip what this system does not serve.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "pages-codec/assembly/new_document.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/documents/documents_cli_support.h"
#include "tests/engines/documents/pages/reader/pages_report_document.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using engines::documents::pages_test::kNotesReportMarkdown;
using engines::documents::pages_test::kReportMarkdown;
using engines::documents::pages_test::report;
using testing::read_file;
using testing::run_cli;
using testing::TempDir;

// The helper beside quorvanta, whatever the environment names.
const std::vector<std::string> kHelperBeside = {"QUORVANTA_DOC_HELPER"};

bool pages_reading_served(const std::filesystem::path& cwd) {
  const auto listed = run_cli({"operations", "--available"}, cwd, kHelperBeside);
  return listed.out.find("convert.pages.md\t") != std::string::npos;
}

// The text of one member of a ZIP file.
std::string zip_member(const std::string& zip, std::string_view name) {
  core::MemoryDetectionFile file(zip);
  auto reader = core::ZipArchiveReader::open(file, zip.size(), {},
                                             core::zip_unbounded_limits("read test package"));
  if (!reader) return {};
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    if (reader->entry(i).raw_name != name) continue;
    auto stream = reader->open_data(i);
    if (!stream) return {};
    std::string text;
    char buffer[8192];
    for (auto got = stream->read(std::span<char>(buffer)); got && *got > 0;
         got = stream->read(std::span<char>(buffer))) {
      text.append(buffer, *got);
    }
    return text;
  }
  return {};
}

TEST(PagesToMarkdown, CommandLineListsThePagesReadingIds) {
  TempDir dir;
  const auto listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside);
  if (pages_reading_served(dir.path())) {
    for (const char* id : {"convert.pages.md\t", "convert.pages.txt\t", "convert.pages.html\t",
                           "convert.pages.docx\t", "convert.pages.epub\t"}) {
      EXPECT_NE(listed.out.find(id), std::string::npos) << id;
    }
  }
  if (listed.out.find("convert.pdf.png\t") != std::string::npos) {
    for (const char* id : {"convert.pages.pdf\t", "convert.pages.png\t", "convert.pages.jpg\t"}) {
      EXPECT_NE(listed.out.find(id), std::string::npos) << id;
    }
  }
}

TEST(PagesToMarkdown, CommandLineConvertsAFileAndAPackageFolder) {
  TempDir dir;
  if (!pages_reading_served(dir.path()))
    GTEST_SKIP() << "this build serves no Pages conversions yet";
  auto builder = report();
  const auto entries = builder.entries();
  builder.write_zip(dir / "report.pages");
  const std::string source = read_file(dir / "report.pages");
  const auto md = run_cli({"run", "convert.pages.md", "report.pages"}, dir.path(), kHelperBeside);
  ASSERT_EQ(md.exit_code, 0) << md.out << md.err;
  EXPECT_EQ(read_file(dir / "report.md"), kReportMarkdown);
  EXPECT_EQ(read_file(dir / "report.pages"), source);

  TempDir folder_dir;
  engines::documents::pages_test::write_folder(entries, folder_dir / "report.pages");
  const auto from_folder =
      run_cli({"run", "convert.pages.md", "report.pages"}, folder_dir.path(), kHelperBeside);
  ASSERT_EQ(from_folder.exit_code, 0) << from_folder.out << from_folder.err;
  EXPECT_EQ(read_file(folder_dir / "report.md"), kReportMarkdown);

  for (const char* target : {"txt", "html", "docx"}) {
    SCOPED_TRACE(target);
    const auto run = run_cli({"run", std::string("convert.pages.") + target, "report.pages"},
                             dir.path(), kHelperBeside);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string text = read_file(dir / (std::string("report.") + target));
    if (std::string_view(target) == "docx") text = zip_member(text, "word/document.xml");
    for (const char* word : {"Quarterly", "Summary", "margin", "Literal", "Region", "North"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
}

bool installed(std::string_view program) {
  return testing::shell("command -v " + std::string(program) + " >/dev/null && echo yes").value_or("") == "yes\n";
}

// `text` with its runs of white space made single spaces.
std::string collapsed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (!space) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// Every target of a document whose text is not all in its body: the notes
// come out as the target's notes, the text box where it is anchored, the
// page header and footer in the Word version (and the PDF made of it) or
// named in a note, the lists at 1 with their letters where the target holds
// them, and the cell's line break as one. Other programs read each output.
TEST(PagesToMarkdown, CommandLineKeepsEveryTextOfTheDocumentOnEveryTarget) {
  TempDir dir;
  if (!pages_reading_served(dir.path())) GTEST_SKIP() << "this build serves no Pages conversions yet";
  auto builder = engines::documents::pages_test::notes_report();
  builder.drawable(3005);  // a picture, left out with a note
  builder.write_zip(dir / "notes.pages");
  const std::string named = "Page headers and footers were not included: \u201CReport header\u201D, \u201CPage footer\u201D";
  const auto run = [&](std::string_view target) {
    const auto ran = run_cli({"run", "convert.pages." + std::string(target), "notes.pages"}, dir.path(), kHelperBeside);
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("note: Pictures were not included"), std::string::npos) << target << ran.out;
    EXPECT_EQ(ran.out.find("Images in the book"), std::string::npos) << ran.out;
    return ran.out;
  };

  // Markdown: the margins named, not left in the text.
  EXPECT_NE(run("md").find(named), std::string::npos);
  std::string markdown(kNotesReportMarkdown);
  markdown.erase(0, markdown.find("# Guide"));
  EXPECT_EQ(read_file(dir / "notes.md"), markdown);

  EXPECT_NE(run("txt").find(named), std::string::npos);
  const std::string text = read_file(dir / "notes.txt");
  for (const char* part : {"Intro with a note[1] and more.", "Boxed words\nBefore  the box", "End[2]",
                           "[1] The first note.", "[2] An endnote.", "File format: PDF\nPrepared by: me",
                           "1. first\n2. second\nAfter the list", "A. alpha\nB. beta"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(text.find("Report header"), std::string::npos);

  EXPECT_NE(run("html").find(named), std::string::npos);
  const std::string html = read_file(dir / "notes.html");
  for (const char* part : {"<title>notes</title>", "<ol type=\"A\">", "File format: PDF<br />Prepared by: me",
                           "class=\"footnote-ref\"", "The first note."}) {
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  }

  if (!installed("pandoc")) GTEST_SKIP() << "pandoc is not installed to read the Word and EPUB outputs back";
  // Word: notes as Word notes, the labels as letters, the header and footer
  // in the document's own, the cell's line break a break.
  EXPECT_EQ(run("docx").find("Page headers and footers"), std::string::npos);
  const auto word = testing::shell("pandoc -f docx -t markdown --wrap=none " + testing::quoted(dir / "notes.docx"));
  ASSERT_TRUE(word.has_value());
  for (const char* part : {"Intro with a note[^1] and more.", "[^1]: The first note.", "[^2]: An endnote.", "A.  alpha",
                           "B.  beta", "1.  first", "Boxed words", "File format: PDF\\", "Prepared by: me"}) {
    EXPECT_NE(word->find(part), std::string::npos) << part << "\n" << *word;
  }
  const auto header = testing::shell("unzip -p " + testing::quoted(dir / "notes.docx") + " word/header1.xml word/footer1.xml");
  ASSERT_TRUE(header.has_value());
  EXPECT_NE(header->find("Report header"), std::string::npos) << *header;
  EXPECT_NE(header->find("Page footer"), std::string::npos) << *header;

  EXPECT_NE(run("epub").find(named), std::string::npos);
  const auto book = testing::shell("pandoc -f epub -t markdown --wrap=none " + testing::quoted(dir / "notes.epub"));
  ASSERT_TRUE(book.has_value());
  for (const char* part : {"Intro with a note^[^1]^ and more.", "[^1]: The first note.", "[^2]: An endnote.",
                           "A.  alpha", "File format: PDF\\", "Prepared by: me"}) {
    EXPECT_NE(book->find(part), std::string::npos) << part << "\n" << *book;
  }

  const std::string listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside).out;
  if (listed.find("convert.pages.pdf\t") == std::string::npos || !installed("pdftotext")) {
    GTEST_SKIP() << "this system has no PDF rendering, or no pdftotext to read it";
  }
  // The PDF is made of the Word version: its page header and footer, its
  // notes at the foot of the page.
  EXPECT_EQ(run("pdf").find("Page headers and footers"), std::string::npos);
  const auto pdf = testing::shell("pdftotext -layout " + testing::quoted(dir / "notes.pdf") + " -");
  ASSERT_TRUE(pdf.has_value());
  for (const char* part : {"Report header", "Page footer", "Guide", "Boxed words", "The first note.", "An endnote.",
                           "A. alpha", "B. beta", "File format: PDF", "Prepared by: me"}) {
    EXPECT_NE(collapsed(*pdf).find(part), std::string::npos) << part << "\n" << *pdf;
  }
  EXPECT_EQ(pdf->find("PDFPrepared"), std::string::npos) << *pdf;  // the cell's two lines
  run("png");
  EXPECT_TRUE(std::filesystem::exists(dir / "notes" / "notes-1.png")) << ::testing::PrintToString(testing::folder_names(dir.path()));
}

TEST(PagesToMarkdown, CommandLineRendersAPagesDocumentThroughItsMarkdown) {
  TempDir dir;
  const std::string listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside).out;
  if (listed.find("convert.pages.pdf\t") == std::string::npos) {
    GTEST_SKIP() << "this system has no PDF rendering";
  }
  report().write_zip(dir / "report.pages");
  const auto run = run_cli({"run", "convert.pages.pdf", "report.pages"}, dir.path(), kHelperBeside);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(read_file(dir / "report.pdf").starts_with("%PDF-"));
  EXPECT_EQ(testing::folder_names(dir.path()),
            (std::vector<std::string>{"report.pages", "report.pdf"}));
}

// Each refusal of a Pages document is one sentence: what is wrong and what
// to try, without the operation twice, the codec's words or a catalog id.
TEST(PagesToMarkdown, CommandLineRefusesInOneSentence) {
  TempDir dir;
  if (!pages_reading_served(dir.path())) GTEST_SKIP() << "this build serves no Pages conversions yet";
  engines::documents::pages_test::PagesDocumentBuilder builder;
  builder.set_text("Words\n");
  const auto whole = pages_codec::iwork_package_zip_bytes(builder.entries());
  ASSERT_TRUE(whole.has_value());
  auto broken = builder.entries();
  for (auto& entry : broken) {
    if (entry.path == "Index/Document.iwa") entry.bytes = std::string("\0\x05\0\0", 4) + "\x03\x08\x01\x02\x03";
  }
  auto numbers = pages_codec::iwork_document_new(pages_codec::DocumentKind::Numbers, 0, pages_codec::iwork_system_random);
  ASSERT_TRUE(numbers.has_value());
  const std::string damaged =
      "This Pages document is damaged or incomplete, so it cannot be read; open it in Pages and save it again";
  const struct {
    const char* name;
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {"cut.pages", whole->substr(0, whole->size() / 2), damaged},
      {"broken.pages", *pages_codec::iwork_package_zip_bytes(broken), damaged},
      {"sheet.pages", *pages_codec::iwork_package_zip_bytes(engines::documents::pages_test::package_entries(*numbers)),
       "This is a Numbers spreadsheet, not a Pages document; export it from Numbers as an Excel workbook to convert "
       "it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    const auto run = run_cli({"convert", c.name, "--to", "md"}, dir.path(), kHelperBeside);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find(": " + c.sentence + "\n"), std::string::npos) << said;
    for (const char* unsaid : {"Convert document '", "convert document '", "DecodeFailed", "convert.zip", "IWA",
                               "field number", "ZIP", "chunk"}) {
      EXPECT_EQ(said.find(unsaid), std::string::npos) << unsaid << ": " << said;
    }
  }
  EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"broken.pages", "cut.pages", "sheet.pages"}));
}

TEST(PagesToMarkdown, CommandLineRefusesAPasswordProtectedPackage) {
  TempDir dir;
  // Any served reading of Pages goes through the helper's intake.
  const std::string listed = run_cli({"operations", "--available"}, dir.path(), kHelperBeside).out;
  std::string id;
  for (const char* candidate : {"convert.pages.md", "convert.pages.pdf"}) {
    if (id.empty() && listed.find(std::string(candidate) + "\t") != std::string::npos)
      id = candidate;
  }
  if (id.empty()) GTEST_SKIP() << "this build serves no Pages reading";
  engines::documents::pages_test::PagesDocumentBuilder builder;
  builder.set_text("Secret\n");
  auto entries = builder.entries();
  entries.push_back({".iwpv2", std::string(16, '\x01')});
  const auto bytes = pages_codec::iwork_package_zip_bytes(entries);
  ASSERT_TRUE(bytes.has_value());
  dir.write("secret.pages", *bytes);
  const auto run = run_cli({"run", id, "secret.pages"}, dir.path(), kHelperBeside);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("This Pages document is password-protected"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"secret.pages"});
  EXPECT_EQ(read_file(dir / "secret.pages"), *bytes);
}

}  // namespace
}  // namespace quorvanta
