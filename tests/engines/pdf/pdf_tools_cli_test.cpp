// The PDF tools through the built quorvanta, their outputs read by qpdf and
// poppler: compress, merge, organise and split, and failures that leave the
// folder and the sources as they were.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::run_cli;

// Builds small PDFs in a fresh temporary folder, runs a command-line operation on them and judges
// exit code, messages and the files left behind. Pages made by labelled_pdf carry their number
// both in the text and in the width, so a later check can tell which source page ended up where.
// Outputs go through expect_valid for structure and text_of for content, and pdfinfo supplies
// boxes and rotation. Each run is handed the PDFium path through env_library, as a setting of its
// own environment.
std::string env_library() { return "QUORVANTA_PDFIUM=" + testing::pdfium_library_path(); }

// One text line per page, "<name> page <i>", on pages 100 + i points wide.
std::string labelled_pdf(const std::string& name, std::size_t count) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (std::size_t i = 1; i <= count; ++i) {
    // The width identifies a page even where its text is not read: page 2 is 302 points wide, page
    // 9 is 309. The crop box is the same on all pages, so it shows whether a tool carries boxes
    // over.
    pages.emplace_back("/MediaBox [0 0 " + std::to_string(300 + i) + " 400] /CropBox [0 0 250 350]",
                       "BT /F1 12 Tf 20 300 Td (" + name + " page " + std::to_string(i) + ") Tj ET");
  }
  return testing::make_test_pdf(pages);
}

// Standard error is folded into the captured text so that a failed expectation prints qpdf's own
// complaint. ASSERT_TRUE leaves only this helper, so the calling test goes on after a failure
// here.
void expect_valid(const fs::path& file) {
  const auto check = shell("qpdf --check " + quoted(file) + " 2>&1");
  ASSERT_TRUE(check) << file;
  EXPECT_NE(check->find("No syntax or stream encoding errors found"), std::string::npos) << *check;
}

// The trailing dash sends the text to standard output. If the command gives no result, the
// fallback word makes a search for page text fail with a readable value.
std::string text_of(const fs::path& file) { return shell("pdftotext " + quoted(file) + " -").value_or("unreadable"); }

// Files as damaged ones arrive: what qpdf's and poppler's recovery open is
// opened, each tool's output passes qpdf's check, and the report says the
// source was repaired; bytes before the header are no damage.
TEST(PdfToolsCli, DamagedAndPrefixedSourcesAreRepairedWithANote) {
  // The name and the page count matter: with "gamma" and a one-digit page number the content
  // stream is 43 characters long, which is the Length the second case looks for.
  const std::string good = labelled_pdf("gamma", 2);
  const auto replaced = [&](std::string from, std::string to) {
    std::string bytes = good;
    // Searching from the end picks the last match, so the Length case damages page 2 and leaves
    // page 1 intact. A pattern that is not found makes replace throw std::out_of_range, so a
    // changed generator cannot go unnoticed.
    const std::size_t at = bytes.rfind(from);
    bytes.replace(at, from.size(), to);
    return bytes;
  };
  // Ten is the length of "startxref" plus its newline, so this is where the decimal offset begins;
  // it runs up to the next newline. The first case writes that offset back nine bytes too high.
  const std::size_t startxref = good.rfind("startxref\n") + 10;
  const std::string offset = good.substr(startxref, good.find('\n', startxref) - startxref);
  const struct {
    const char* name;
    std::string bytes;
    bool repaired;
  } cases[] = {
      {"wrong startxref", replaced("startxref\n" + offset, "startxref\n" + std::to_string(std::stoul(offset) + 9)), true},
      {"wrong stream Length", replaced("/Length 43 >>", "/Length 90 >>"), true},
      {"a gateway's banner before the header", "X-Scanned-By: gateway\r\n\x01\x02\x03\r\n" + good, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.bytes, good);
    const testing::TempDir dir;
    dir.write("in.pdf", c.bytes);
    for (const char* operation : {"tool.pdf.compress", "tool.pdf.add_page_numbers", "tool.pdf.split_pages"}) {
      SCOPED_TRACE(operation);
      // The folder is emptied for each operation, so the loop below sees only what this run wrote.
      fs::remove_all(dir.path() / "out");
      fs::create_directory(dir.path() / "out");
      const auto run = run_cli({"run", "--out-dir", "out", operation, "in.pdf"}, dir.path(), {env_library()});
      ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
      // Comparing two booleans tests both directions: the note has to appear for the damaged
      // sources and has to be absent for the prefixed one.
      EXPECT_EQ(run.out.find("in.pdf was damaged and has been repaired; check the result.") != std::string::npos,
                c.repaired)
          << run.out;
      // The walk is recursive because splitting puts its pages in a folder of their own.
      for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
        if (entry.path().extension() == ".pdf") expect_valid(entry.path());
      }
      // This reads the source, not an output: poppler must still reach the last page of the
      // damaged file.
      EXPECT_NE(text_of(dir.path() / "in.pdf").find("gamma page 2"), std::string::npos);
    }
    // After three operations the source must still be the same bytes, damage included; a repair
    // belongs in the output only.
    EXPECT_EQ(testing::read_file(dir.path() / "in.pdf"), c.bytes);
  }
}

// Page numbers on pages whose boxes readers take as they are: corners in
// any order, a crop box reaching past the media box, turned pages. The stamp
// check finds each number where the renderer draws it.
TEST(PdfToolsCli, PageNumbersOnOddBoxes) {
  // The text starts at (320, 500), a point inside the visible area of each case. The tightest is
  // the crop past the media box, where the overlap is 300 to 612 across and 400 to 792 up.
  const std::string text = "BT /F1 12 Tf 320 500 Td (body text) Tj ET";
  const struct {
    const char* name;
    std::string boxes;
  } cases[] = {
      {"corners reversed", "/MediaBox [612 792 0 0]"},
      {"crop corners reversed", "/MediaBox [0 0 612 792] /CropBox [560 760 50 60]"},
      {"crop past the media box", "/MediaBox [0 0 612 792] /CropBox [300 400 900 1200]"},
      {"crop past the media box, turned", "/MediaBox [0 0 612 792] /CropBox [300 400 900 1200] /Rotate 90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    dir.write("in.pdf", testing::make_test_pdf({{c.boxes, text}}));
    const auto run = run_cli({"run", "tool.pdf.add_page_numbers", "in.pdf"}, dir.path(), {env_library()});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    // Exit code 0 alone would not show that the stamp was looked at, so the message about a
    // skipped check must be absent.
    EXPECT_EQ(run.out.find("visual check was skipped"), std::string::npos) << run.out;
    const fs::path numbered = dir.path() / "in numbered.pdf";
    expect_valid(numbered);
    EXPECT_NE(text_of(numbered).find("body text"), std::string::npos);
  }
}

TEST(PdfToolsCli, MergeOrganiseAndCompressReadBack) {
  const testing::TempDir dir;
  dir.write("a.pdf", labelled_pdf("alpha", 2));
  dir.write("b.pdf", labelled_pdf("beta", 1));
  // The order counts arguments from zero, so [1,0] puts b.pdf before a.pdf, and the result takes
  // its name from b.pdf, the first in that order.
  const auto merged = run_cli({"run", "tool.pdf.merge", "a.pdf", "b.pdf", "--param", "order=[1,0]"}, dir.path(),
                              {env_library()});
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  const fs::path merge = dir.path() / "b merged.pdf";
  expect_valid(merge);
  // pdftotext ends each page with a form feed, so the text of a merged file is the texts of its
  // parts joined in merge order.
  EXPECT_EQ(text_of(merge), text_of(dir.path() / "b.pdf") + text_of(dir.path() / "a.pdf"));

  // Pages count from one here, unlike the merge order, and may repeat: [2,1,2] yields three pages
  // from a source of two.
  const auto organised = run_cli({"run", "tool.pdf.organize_pages", "a.pdf", "--param", "pages=[2,1,2]", "--param",
                                  "rotation=90"},
                                 dir.path(), {env_library()});
  ASSERT_EQ(organised.exit_code, 0) << organised.err;
  const fs::path organise = dir.path() / "a organized.pdf";
  expect_valid(organise);
  const auto boxes = shell("pdfinfo -f 1 -l 3 -box " + quoted(organise));
  ASSERT_TRUE(boxes);
  EXPECT_NE(boxes->find("Pages:           3"), std::string::npos) << *boxes;
  // The widths prove the order: 302 is source page 2, then 301 is page 1. They also show that
  // turning leaves the media box alone, as the rotation is reported separately.
  EXPECT_NE(boxes->find("Page    1 MediaBox:      0.00     0.00   302.00   400.00"), std::string::npos) << *boxes;
  EXPECT_NE(boxes->find("Page    2 MediaBox:      0.00     0.00   301.00   400.00"), std::string::npos) << *boxes;
  EXPECT_NE(boxes->find("Page    3 CropBox:       0.00     0.00   250.00   350.00"), std::string::npos) << *boxes;
  EXPECT_NE(boxes->find("Page    3 rot:   90\n"), std::string::npos) << *boxes;

  const auto compressed = run_cli({"run", "tool.pdf.compress", "a.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(compressed.exit_code, 0) << compressed.err;
  const fs::path compact = dir.path() / "a compressed.pdf";
  expect_valid(compact);
  EXPECT_EQ(text_of(compact), text_of(dir.path() / "a.pdf"));
  // Both sizes are compared with the files on disk, so the report must describe the published
  // output. What follows the bracket is left open.
  EXPECT_NE(compressed.out.find("PDF size: " + std::to_string(fs::file_size(dir.path() / "a.pdf")) + " → " +
                                std::to_string(fs::file_size(compact)) + " bytes ("),
            std::string::npos)
      << compressed.out;
}

TEST(PdfToolsCli, SplitPublishesOneFilePerPageInAFolder) {
  const testing::TempDir dir;
  // Twelve pages force two-digit numbers, so the names must be padded: page 1 becomes
  // report-01.pdf.
  dir.write("report.pdf", labelled_pdf("report", 12));
  const auto split = run_cli({"run", "tool.pdf.split_pages", "report.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(split.exit_code, 0) << split.err;
  const fs::path folder = dir.path() / "report pages";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order; with padded numbers, sorting by name gives page
  // order.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 12U);
  EXPECT_EQ(names.front(), "report-01.pdf");
  EXPECT_EQ(names.back(), "report-12.pdf");
  const fs::path ninth = folder / "report-09.pdf";
  expect_valid(ninth);
  // The whole text is compared, so a neighbouring page's text in the file would fail. The width of
  // 309 below confirms the same page by its box.
  EXPECT_EQ(text_of(ninth), "report page 9\n\n\f");
  const auto boxes = shell("pdfinfo -box " + quoted(ninth));
  ASSERT_TRUE(boxes);
  EXPECT_NE(boxes->find("Pages:           1"), std::string::npos) << *boxes;
  EXPECT_NE(boxes->find("MediaBox:            0.00     0.00   309.00   400.00"), std::string::npos) << *boxes;
}

TEST(PdfToolsCli, FailuresWriteNothingAndKeepTheSources) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* text;
  };
  // Exit code 2 marks a page number that can never be valid, such as 0, while 99 is refused with 1
  // because a.pdf has only ten pages. An empty text is found in any output, so the page zero case
  // tests just the exit code. In the merge the first source is good, and still nothing may be
  // written.
  const Case cases[] = {
      {"garbage", {"run", "tool.pdf.compress", "garbage.pdf"}, 1, "DecodeFailed"},
      {"page beyond", {"run", "tool.pdf.organize_pages", "a.pdf", "--param", "pages=[99]"}, 1,
       "page selection is outside the PDF"},
      {"page zero", {"run", "tool.pdf.organize_pages", "a.pdf", "--param", "pages=[0]"}, 2, ""},
      {"common width", {"run", "tool.pdf.organize_pages", "a.pdf", "--param", "common_width=100"}, 1,
       "not supported yet"},
      {"garbage in a merge", {"run", "tool.pdf.merge", "a.pdf", "garbage.pdf"}, 1, "DecodeFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const std::string a = labelled_pdf("alpha", 10);
    // The header is that of a PDF but nothing after it can be parsed, so recognising the first
    // bytes is not enough to accept the file.
    const std::string garbage = "%PDF-1.7\n" + std::string(400, 'x');
    dir.write("a.pdf", a);
    dir.write("garbage.pdf", garbage);
    const auto run = run_cli(c.args, dir.path(), {env_library()});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    // The exact listing rules out partial outputs and leftover temporary files as well as finished
    // ones.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.pdf", "garbage.pdf"}));
    EXPECT_EQ(testing::read_file(dir.path() / "a.pdf"), a);
    EXPECT_EQ(testing::read_file(dir.path() / "garbage.pdf"), garbage);
  }
}

}  // namespace
}  // namespace quorvanta
