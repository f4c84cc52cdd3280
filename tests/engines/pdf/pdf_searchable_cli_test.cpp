// Making scanned PDFs searchable through the built quorvanta with tesseract:
// the output read back by qpdf, pdftotext, pdftoppm and pdffonts, mixed and
// blank files, and a file with text that never reaches recognition.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<std::string> kTesseract = {"QUORVANTA_PDFIUM=" + qt::pdfium_library_path(),
                                             "QUORVANTA_TESSERACT=/usr/bin/tesseract",
                                             "QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata"};

// The page objects (page dictionary at `page`, content and image after it)
// of a scan: `content` drawn by pdftoppm at 100 dpi in grey, wrapped as the
// page's only image.
std::vector<std::string> scan_objects(const qt::TempDir& dir, const std::string& content, int page) {
  dir.write("draw.pdf", qt::make_test_pdf({{qt::kLetterBox, content}}));
  EXPECT_TRUE(shell("cd " + quoted(dir.path()) + " && pdftoppm -r 100 -gray -singlefile draw.pdf draw"));
  const std::string pgm = read_all(dir.path() / "draw.pgm");
  fs::remove(dir.path() / "draw.pdf");
  fs::remove(dir.path() / "draw.pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  const std::string pixels = pgm.substr(static_cast<std::size_t>(header.tellg()) + 1);
  const std::string next = std::to_string(page + 1);
  return {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
              std::to_string(page + 2) + " 0 R >> >> /Contents " + next + " 0 R >>",
          qt::stream_object("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
          qt::stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                            pixels)};
}

std::string two_lines(const std::string& first, const std::string& second) {
  return "BT /F1 36 Tf 72 600 Td (" + first + ") Tj ET BT /F1 36 Tf 72 520 Td (" + second + ") Tj ET";
}

std::string scan_pdf(const qt::TempDir& dir, const std::string& content) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  for (std::string& object : scan_objects(dir, content, 3)) objects.push_back(std::move(object));
  return qt::pdf_from_objects(objects);
}

std::string first_page_render(const fs::path& pdf) {
  return shell("pdftoppm -r 72 -f 1 -l 1 " + quoted(pdf)).value_or("failed");
}

TEST(PdfSearchableCli, ScannedPageGetsAnInvisibleTextLayer) {
  const qt::TempDir dir;
  dir.write("scan.pdf", scan_pdf(dir, two_lines("Quarterly report", "Second line here")));
  const std::string before = read_all(dir.path() / "scan.pdf");
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "scan.pdf", "--param", "language=eng"}, dir.path(),
                           kTesseract);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"scan searchable.pdf", "scan.pdf"}));
  EXPECT_EQ(read_all(dir.path() / "scan.pdf"), before);
  const fs::path output = dir.path() / "scan searchable.pdf";
  EXPECT_TRUE(read_all(output).starts_with(before));
  EXPECT_TRUE(shell("qpdf --check " + quoted(output)));
  EXPECT_EQ(shell("pdftotext " + quoted(output) + " -").value_or(""), "Quarterly report\nSecond line here\n\n\f");
  EXPECT_EQ(first_page_render(output), first_page_render(dir.path() / "scan.pdf"));
  const std::string fonts = shell("pdffonts " + quoted(output)).value_or("");
  EXPECT_NE(fonts.find("QuorvantaInvisible                   CID TrueType      Identity-H       yes no  yes"),
            std::string::npos)
      << fonts;
  EXPECT_NE(run.out.find("Added searchable text to 1 page (Tesseract)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Recognized text can contain mistakes."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Pages that already had text"), std::string::npos) << run.out;
}

TEST(PdfSearchableCli, MixedFileWithoutFinalLineFeed) {
  const qt::TempDir dir;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"};
  for (std::string& object : scan_objects(dir, two_lines("Offline tools", "Plain words"), 3)) {
    objects.push_back(std::move(object));
  }
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >> "
                    "/Contents 7 0 R >>");
  objects.push_back(qt::stream_object("", qt::kHello));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string pdf = qt::pdf_from_objects(objects);
  ASSERT_TRUE(pdf.ends_with("\n"));
  pdf.pop_back();
  dir.write("mixed.pdf", pdf);
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "mixed.pdf"}, dir.path(), kTesseract);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string output = read_all(dir.path() / "mixed searchable.pdf");
  EXPECT_TRUE(output.starts_with(pdf + "\n"));
  EXPECT_EQ(shell("pdftotext " + quoted(dir.path() / "mixed searchable.pdf") + " -").value_or(""),
            "Offline tools\nPlain words\n\n\fHello\n\n\f");
  EXPECT_NE(run.out.find("Pages that already had text were left as they were."), std::string::npos) << run.out;
}

// Pages are recognised side by side while the next ones are rendered: a
// stand-in tesseract answers each page with the width of the raster it
// reads, so each word must land on its own page; of two failed pages the
// earlier page's failure is the one reported, whichever ended first.
TEST(PdfSearchableCli, PagesTakeTheirOwnRecognitionsInOrder) {
  const qt::TempDir dir;
  dir.write("three.pdf", qt::pdf_from_objects(
                             {"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] >>",
                              "<< /Type /Page /Parent 2 0 R " + qt::kLetterBox +
                                  " /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>",
                              qt::stream_object("", qt::kHello), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 216 216] >>"}));
  const fs::path program = dir.path() / "tesseract";
  // The first page's raster is 600 pixels wide, the third's 900; `fail` is
  // the shell run for the second argument, `w600` or `w900`.
  const auto stand_in = [&](const std::string& fail) {
    dir.write("tesseract",
              "#!/bin/sh\ncase \"$*\" in *--version*|*--list-langs*) exec /usr/bin/tesseract \"$@\";; "
              "*'--psm 0'*) exit 1;; esac\n"
              "w=w$(od -An -tu1 -j16 -N4 \"$1\" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')\n" +
                  fail +
                  "\nprintf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\t"
                  "height\\tconf\\ttext\\n'\nfor l in 2 3 4; do printf '%s\\t1\\t1\\t1\\t1\\t0\\t100\\t100\\t300"
                  "\\t60\\t-1\\t\\n' $l; done\nprintf '5\\t1\\t1\\t1\\t1\\t1\\t100\\t100\\t300\\t60\\t95\\t%s\\n' $w\n");
    fs::permissions(program, fs::perms::owner_all);
  };
  std::vector<std::string> env = kTesseract;
  env[1] = "QUORVANTA_TESSERACT=" + program.string();

  stand_in("");
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "three.pdf"}, dir.path(), env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(shell("pdftotext " + quoted(dir.path() / "three searchable.pdf") + " -").value_or(""),
            "w600\n\n\fHello\n\n\fw900\n\n\f");
  EXPECT_NE(run.out.find("Added searchable text to 2 pages (Tesseract)"), std::string::npos) << run.out;

  fs::remove(dir.path() / "three searchable.pdf");
  // The third page fails first, with an answer too large for any page; the
  // first fails once the third has.
  const std::string done = quoted(dir.path() / "third-done");
  stand_in("[ $w = w900 ] && { touch " + done + "; head -c 5000000 /dev/zero; exit 0; }\n"
           "for i in $(seq 400); do [ -e " + done + " ] && break; sleep 0.05; done; exit 1");
  const auto failed = run_cli({"run", "tool.pdf.make_searchable", "three.pdf"}, dir.path(), env);
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("three.pdf: Text recognition failed on a page of this PDF. Try again, or try a clearer "
                            "scan."),
            std::string::npos)
      << failed.out << failed.err;
  EXPECT_FALSE(fs::exists(dir.path() / "three searchable.pdf"));
}

// Pages are recognised at once on the machine's processors: each run of a
// stand-in tesseract waits for another run to begin beside it, and answers
// "together" when one did, "alone" when none did while it waited.
TEST(PdfSearchableCli, PagesAreRecognisedSideBySide) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: pages are recognised one at a time";
  const qt::TempDir dir;
  const std::string blank = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] >>";
  dir.write("two.pdf", qt::pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", blank, blank}));
  const fs::path starts = dir.path() / "starts";
  dir.write("tesseract",
            "#!/bin/sh\ncase \"$*\" in *--version*|*--list-langs*) exec /usr/bin/tesseract \"$@\";; "
            "*'--psm 0'*) exit 1;; esac\n"
            "echo start >> " + quoted(starts) + "\nw=alone\nfor i in $(seq 400); do\n"
            "  [ \"$(wc -l < " + quoted(starts) + ")\" -ge 2 ] && { w=together; break; }\n  sleep 0.05\ndone\n"
            "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\t"
            "height\\tconf\\ttext\\n'\nfor l in 2 3 4; do printf '%s\\t1\\t1\\t1\\t1\\t0\\t100\\t100\\t300"
            "\\t60\\t-1\\t\\n' $l; done\nprintf '5\\t1\\t1\\t1\\t1\\t1\\t100\\t100\\t300\\t60\\t95\\t%s\\n' $w\n");
  fs::permissions(dir.path() / "tesseract", fs::perms::owner_all);
  std::vector<std::string> env = kTesseract;
  env[1] = "QUORVANTA_TESSERACT=" + (dir.path() / "tesseract").string();
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "two.pdf"}, dir.path(), env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(shell("pdftotext " + quoted(dir.path() / "two searchable.pdf") + " -").value_or(""),
            "together\n\n\ftogether\n\n\f");
}

// The words of a page as pdftotext gives them, each with the centre of its
// box on the page as shown (points from the top left).
struct PlacedWord {
  std::string text;
  double x = 0, y = 0;
};
std::vector<PlacedWord> placed_words(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string html = shell("pdftotext -bbox -f " + n + " -l " + n + " " + quoted(pdf) + " -").value_or("");
  std::vector<PlacedWord> words;
  for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const auto number = [&](const std::string& key) {
      return std::atof(html.c_str() + html.find(key + "=\"", at) + key.size() + 2);
    };
    const std::size_t text = html.find('>', at) + 1;
    words.push_back({html.substr(text, html.find("</word>", text) - text), (number("xMin") + number("xMax")) / 2,
                     (number("yMin") + number("yMax")) / 2});
  }
  return words;
}

// How many of the words `expected` holds are among `found`, each counted once.
double recall(const std::vector<PlacedWord>& expected, const std::vector<PlacedWord>& found) {
  std::map<std::string, int> left;
  for (const PlacedWord& word : found) ++left[word.text];
  int hit = 0;
  for (const PlacedWord& word : expected) {
    if (left[word.text] > 0) {
      --left[word.text];
      ++hit;
    }
  }
  return expected.empty() ? 0 : static_cast<double>(hit) / static_cast<double>(expected.size());
}

// A page of prose printed from a PDF and scanned: drawn by pdftoppm at
// 300 dpi in grey, then turned by ImageMagick as a page fed in sideways or
// upside down comes out of a scanner, each page then wrapped by img2pdf. The
// last one stands upright and has a line running up its margin, as a
// paper's identifier does: tesseract reads that line as words in boxes far
// taller than wide. Every page is read upright and its words are placed
// where the page shows them, so pdftotext finds them there.
TEST(PdfSearchableCli, TurnedScansAreReadUprightAndPlacedAsShown) {
  const qt::TempDir dir;
  std::istringstream licence(read_all("/usr/share/common-licenses/GPL-3"));
  std::string prose;
  double y = 740;
  for (std::string line; std::getline(licence, line) && y > 80; y -= 14) {
    std::string escaped;
    for (const char c : line) {
      if (c == '(' || c == ')' || c == '\\') escaped += '\\';
      escaped += c;
    }
    prose += "BT /F1 10 Tf 72 " + std::to_string(static_cast<int>(y)) + " Td (" + escaped + ") Tj ET\n";
  }
  const std::string margin = "BT /F1 18 Tf 0 1 -1 0 40 220 Tm (arXiv:2001.01100v2 [cs.CV] 11 Jan 2020) Tj ET\n";
  dir.write("printed.pdf", qt::make_test_pdf({{qt::kLetterBox, prose}, {qt::kLetterBox, prose + margin}}));
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && pdftoppm -r 300 -gray -png printed.pdf page && convert page-1.png -rotate 90 s1.png"
                    " && convert page-1.png -rotate 180 s2.png && convert page-1.png -rotate 270 s3.png"
                    " && img2pdf -s 300dpi s1.png s2.png s3.png page-2.png -o scan.pdf"));
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "scan.pdf"}, dir.path(), kTesseract);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const fs::path made = dir.path() / "scan searchable.pdf";
  EXPECT_NE(run.out.find("Added searchable text to 4 pages (Tesseract)"), std::string::npos) << run.out;
  EXPECT_TRUE(shell("qpdf --check " + quoted(made) + " >/dev/null"));

  // Where a point of the printed page (612 x 792) stands on each scanned
  // page, turned clockwise by 90, 180 and 270 degrees, or upright.
  const std::function<PlacedWord(const PlacedWord&)> shown[] = {
      [](const PlacedWord& w) { return PlacedWord{w.text, 792 - w.y, w.x}; },
      [](const PlacedWord& w) { return PlacedWord{w.text, 612 - w.x, 792 - w.y}; },
      [](const PlacedWord& w) { return PlacedWord{w.text, w.y, 612 - w.x}; },
      [](const PlacedWord& w) { return w; },
  };
  const std::vector<PlacedWord> printed[] = {placed_words(dir.path() / "printed.pdf", 1),
                                             placed_words(dir.path() / "printed.pdf", 2)};
  ASSERT_GT(printed[0].size(), 300U);
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    const std::vector<PlacedWord>& expected = printed[page == 4 ? 1 : 0];
    const std::vector<PlacedWord> found = placed_words(made, page);
    EXPECT_GE(recall(expected, found), 0.95);
    // The page's words where they were printed, as the page shows them.
    int placed = 0;
    for (const PlacedWord& word : {expected[2], expected[10], expected[100], expected[200]}) {
      const PlacedWord at = shown[page - 1](word);
      placed += std::ranges::any_of(found, [&](const PlacedWord& w) {
        return w.text == word.text && std::abs(w.x - at.x) < 8 && std::abs(w.y - at.y) < 8;
      });
    }
    EXPECT_EQ(placed, 4);
  }
}

// A real document as a scanner gives it back: printed by LibreOffice, drawn
// at 300 dpi by pdftoppm, one page turned 1.5 degrees, put back together by
// img2pdf. The reader orders the layer's words its own way; the layer is
// accepted and pdftotext finds nearly every word tesseract reads.
TEST(PdfSearchableCli, AScannedOfficeDocumentBecomesSearchable) {
  const qt::TempDir dir;
  // Two pages of prose every Debian system has.
  const std::string licence = read_all("/usr/share/common-licenses/GPL-3");
  ASSERT_GT(licence.size(), 5000U);
  dir.write("report.txt", licence.substr(0, 5000));
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && HOME=$PWD soffice --headless --convert-to pdf report.txt >/dev/null 2>&1"
                    " && pdftoppm -r 300 -gray -f 1 -l 2 report.pdf page"
                    " && convert page-1.pgm -quality 90 page-1.jpg"
                    " && convert page-2.pgm -background white -rotate 1.5 -quality 90 page-2.jpg"
                    " && img2pdf page-1.jpg page-2.jpg -o scan.pdf"));
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "scan.pdf"}, dir.path(), kTesseract);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const fs::path made = dir.path() / "scan searchable.pdf";
  const auto found = shell("pdftotext " + quoted(made) + " -");
  const auto read = shell("cd " + quoted(dir.path()) + " && tesseract page-1.jpg - 2>/dev/null && tesseract page-2.jpg - 2>/dev/null");
  ASSERT_TRUE(found && read);
  std::map<std::string, int> words;
  std::istringstream in(*found);
  for (std::string word; in >> word;) ++words[word];
  std::istringstream expected(*read);
  int total = 0, hit = 0;
  for (std::string word; expected >> word; ++total) {
    if (words[word] > 0) {
      --words[word];
      ++hit;
    }
  }
  ASSERT_GT(total, 300);
  EXPECT_GE(hit * 10, total * 9) << hit << " of " << total;
  EXPECT_NE(shell("qpdf --check " + quoted(made) + " 2>&1")->find("No syntax or stream encoding errors"),
            std::string::npos);
}

TEST(PdfSearchableCli, RefusalsWriteNothing) {
  const qt::TempDir dir;
  dir.write("blank.pdf", scan_pdf(dir, ""));
  dir.write("text.pdf", qt::make_test_pdf({{qt::kLetterBox, qt::kHello}}));
  // A tesseract that records every recognition it is asked for.
  const fs::path runs = dir.path() / "runs";
  const fs::path fake = dir.write(
      "tesseract", "#!/bin/sh\ncase \"$*\" in *--version*|*--list-langs*) exec /usr/bin/tesseract \"$@\";; esac\n"
                   "echo run >> " + quoted(runs) + "\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  std::vector<std::string> counted = kTesseract;
  counted[1] = "QUORVANTA_TESSERACT=" + fake.string();
  const auto before = dir.listing();

  // Refusals in a sentence: what is wrong and what to try, and neither the
  // operation, the error's kind nor a path.
  const auto blank = run_cli({"run", "tool.pdf.make_searchable", "blank.pdf"}, dir.path(), kTesseract);
  EXPECT_EQ(blank.exit_code, 1) << blank.out << blank.err;
  EXPECT_EQ(blank.err,
            "blank.pdf: Text recognition found no words in this PDF. If its pages hold text, straighten the "
            "scan and try again.\n");
  const auto text = run_cli({"run", "tool.pdf.make_searchable", "text.pdf"}, dir.path(), counted);
  EXPECT_EQ(text.exit_code, 1) << text.out << text.err;
  EXPECT_EQ(text.err, "text.pdf: This PDF is already searchable.\n") << text.out;
  EXPECT_FALSE(fs::exists(runs));
  EXPECT_EQ(dir.listing(), before);

  const auto listed = run_cli({"operations", "--available"}, dir.path(), kTesseract);
  EXPECT_NE(listed.out.find("tool.pdf.make_searchable\t"), std::string::npos) << listed.out;
  const auto without = run_cli({"operations", "--available"}, dir.path(),
                               {"QUORVANTA_PDFIUM=" + qt::pdfium_library_path(), "QUORVANTA_TESSERACT="});
  EXPECT_EQ(without.out.find("tool.pdf.make_searchable\t"), std::string::npos) << without.out;
}

}  // namespace
}  // namespace quorvanta
