// PDF to text through the built quorvanta: the words pdftotext reads, a
// scanned page recognised by tesseract, and the scanned PDF refused without
// OCR with nothing written.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using testing::run_cli;

// Binary mode keeps every byte, so whole files can be compared. A file that can't be opened reads
// as an empty string with no error of its own, and a missing output then shows as a failed
// comparison.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits on any white space, form feeds between pages included, so two readings compare by their
// words and order while line ends and page breaks don't count.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Both lists are built before main runs, so QUORVANTA_PDFIUM must already be set when the test
// program starts.
const std::vector<std::string> kNoOcr = {"QUORVANTA_PDFIUM=" + qt::pdfium_library_path(), "QUORVANTA_TESSERACT="};
// The tesseract program and its data are taken from fixed paths, so the test using this list needs
// both on the machine.
const std::vector<std::string> kTesseract = {"QUORVANTA_PDFIUM=" + qt::pdfium_library_path(),
                                             "QUORVANTA_TESSERACT=/usr/bin/tesseract",
                                             "QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata"};

TEST(PdfTextCli, PlainWordsMatchPdftotext) {
  const qt::TempDir dir;
  std::vector<std::string> pages;
  for (int p = 0; p < 3; ++p) {
    std::string content;
    // The lowest baseline is 740 - 16 * 29 = 276, so all thirty lines stay on the page.
    for (int line = 0; line < 30; ++line) {
      // Balanced parentheses may stand unescaped in a PDF string, which is why (nested) needs no
      // backslashes. Each line holds eleven words, counting the ampersand and the numbers.
      content += "BT /F1 11 Tf 54 " + std::to_string(740 - 16 * line) + " Td (Page " + std::to_string(p + 1) +
                 " line " + std::to_string(line) + ": offline file operations, (nested) words & signs.) Tj ET\n";
    }
    pages.push_back(content);
  }
  std::vector<std::pair<std::string, std::string>> boxes;
  for (const std::string& content : pages) boxes.emplace_back(qt::kLetterBox, content);
  dir.write("three.pdf", qt::make_test_pdf(boxes));
  const auto run = run_cli({"run", "convert.pdf.txt", "three.pdf"}, dir.path(), kNoOcr);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto peer = shell("pdftotext '" + (dir.path() / "three.pdf").string() + "' -");
  ASSERT_TRUE(peer);
  const auto ours = words(read_all(dir.path() / "three.txt"));
  // 990 words. The fixed count keeps two equally empty or equally short readings from passing as a
  // match.
  EXPECT_EQ(ours.size(), 3U * 30U * 11U);
  EXPECT_EQ(ours, words(*peer));
}

// A page holding only a grey image of `text`, drawn by pdftoppm from a text
// page at 100 dpi.
std::string scanned_page_pdf(const qt::TempDir& dir, const std::string& text) {
  // The text goes into a PDF string as it is, so a caller must pass no backslash and no unbalanced
  // parenthesis.
  dir.write("words.pdf", qt::make_test_pdf({{qt::kLetterBox, "BT /F1 36 Tf 72 600 Td (" + text + ") Tj ET"}}));
  // With -singlefile the image is named scan.pgm, without a page number. At 100 dpi the 612 by 792
  // point page becomes 850 by 1100 pixels.
  const auto drawn = shell("cd '" + dir.path().string() + "' && pdftoppm -r 100 -gray -singlefile words.pdf scan");
  EXPECT_TRUE(drawn);
  const std::string pgm = read_all(dir.path() / "scan.pgm");
  // Both helper files go, because a caller lists the folder and expects to find the scanned PDF
  // alone.
  fs::remove(dir.path() / "words.pdf");
  fs::remove(dir.path() / "scan.pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  // Reading the last header number stops right before the one white space byte that ends the
  // header. Exactly one byte is skipped, since pixel bytes may themselves have the value of a
  // space or line end.
  const std::string pixels = pgm.substr(static_cast<std::size_t>(header.tellg()) + 1);
  // One byte per pixel, as the image object below declares with 8 bits per component. EXPECT is
  // used because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Objects are numbered by their place from 1, so the page is 3, its content 4 and the image 5;
  // moving one means changing the references. The matrix stretches the unit square of the image
  // over the whole page.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      qt::stream_object("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
      qt::stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                            std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                        pixels),
  };
  return qt::pdf_from_objects(objects);
}

TEST(PdfTextCli, ScannedPageIsRecognisedByTesseract) {
  const qt::TempDir dir;
  dir.write("scan.pdf", scanned_page_pdf(dir, "Quarterly report"));
  const auto run = run_cli({"run", "convert.pdf.txt", "scan.pdf"}, dir.path(), kTesseract);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The match is exact: a single page gets no separator and no line end after it.
  EXPECT_EQ(read_all(dir.path() / "scan.txt"), "Quarterly report");
  EXPECT_NE(run.out.find("Recognized text on 1 page (Tesseract)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Recognized text can contain mistakes."), std::string::npos) << run.out;
}

TEST(PdfTextCli, ScannedPdfWithoutOcrWritesNothing) {
  const qt::TempDir dir;
  dir.write("scan.pdf", scanned_page_pdf(dir, "Quarterly report"));
  // Kept to show afterwards that the refused job left its source byte for byte as it was.
  const std::string before = read_all(dir.path() / "scan.pdf");
  const auto run = run_cli({"run", "convert.pdf.md", "scan.pdf"}, dir.path(), kNoOcr);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  // The two streams are joined, so the sentence may come on either.
  EXPECT_NE((run.out + run.err).find("This PDF has no selectable text, and text recognition isn't included in this "
                                     "build."),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"scan.pdf"});
  EXPECT_EQ(read_all(dir.path() / "scan.pdf"), before);

  // Lacking OCR doesn't take the conversions off the list, since PDFs with selectable text still
  // convert without it.
  const auto listed = run_cli({"operations", "--available"}, dir.path(), kNoOcr);
  for (const std::string id : {"convert.pdf.txt", "convert.pdf.md", "convert.pdf.html"}) {
    EXPECT_NE(listed.out.find(id + "\tconvert\tavailable"), std::string::npos) << id << "\n" << listed.out;
  }
}

}  // namespace
}  // namespace quorvanta
