// Making scanned PDFs searchable through the built quorvanta with tesseract:
// the output read back by qpdf, pdftotext, pdftoppm and pdffonts, mixed and
// blank files, and a file with text that never reaches recognition.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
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

// Pages are recognised one at a time while the next is rendered: a stand-in
// tesseract answers its n-th run with the n-th word, so each word must land
// on its own page, and a failed run ends the job before a later page runs.
TEST(PdfSearchableCli, PagesTakeTheirOwnRecognitionsInOrder) {
  const qt::TempDir dir;
  const std::string blank = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] >>";
  dir.write("three.pdf", qt::pdf_from_objects(
                             {"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 >>", blank,
                              "<< /Type /Page /Parent 2 0 R " + qt::kLetterBox +
                                  " /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>",
                              qt::stream_object("", qt::kHello), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              blank}));
  const fs::path runs = dir.path() / "runs";
  const fs::path program = dir.path() / "tesseract";
  const auto stand_in = [&](const std::string& failing_run) {
    dir.write("tesseract",
              "#!/bin/sh\ncase \"$*\" in *--version*|*--list-langs*) exec /usr/bin/tesseract \"$@\";; esac\n"
              "echo run >> " + quoted(runs) + "\nn=$(wc -l < " + quoted(runs) + ")\n[ $n = " + failing_run +
                  " ] && exit 1\ncase $n in 1) w=alpha;; *) w=beta;; esac\n"
                  "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\t"
                  "height\\tconf\\ttext\\n'\nfor l in 2 3 4; do printf '%s\\t1\\t1\\t1\\t1\\t0\\t100\\t100\\t300"
                  "\\t60\\t-1\\t\\n' $l; done\nprintf '5\\t1\\t1\\t1\\t1\\t1\\t100\\t100\\t300\\t60\\t95\\t%s\\n' $w\n");
    fs::permissions(program, fs::perms::owner_all);
  };
  std::vector<std::string> env = kTesseract;
  env[1] = "QUORVANTA_TESSERACT=" + program.string();

  stand_in("0");
  const auto run = run_cli({"run", "tool.pdf.make_searchable", "three.pdf"}, dir.path(), env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(shell("pdftotext " + quoted(dir.path() / "three searchable.pdf") + " -").value_or(""),
            "alpha\n\n\fHello\n\n\fbeta\n\n\f");
  EXPECT_NE(run.out.find("Added searchable text to 2 pages (Tesseract)"), std::string::npos) << run.out;

  fs::remove(runs);
  fs::remove(dir.path() / "three searchable.pdf");
  stand_in("1");
  const auto failed = run_cli({"run", "tool.pdf.make_searchable", "three.pdf"}, dir.path(), env);
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  EXPECT_NE((failed.out + failed.err).find("Text recognition failed"), std::string::npos) << failed.out << failed.err;
  EXPECT_EQ(read_all(runs), "run\n") << "the last page is rendered but never recognised";
  EXPECT_FALSE(fs::exists(dir.path() / "three searchable.pdf"));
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

  const auto blank = run_cli({"run", "tool.pdf.make_searchable", "blank.pdf"}, dir.path(), kTesseract);
  EXPECT_EQ(blank.exit_code, 1) << blank.out << blank.err;
  EXPECT_NE((blank.out + blank.err).find("No text found in this PDF"), std::string::npos) << blank.out << blank.err;
  const auto text = run_cli({"run", "tool.pdf.make_searchable", "text.pdf"}, dir.path(), counted);
  EXPECT_EQ(text.exit_code, 1) << text.out << text.err;
  EXPECT_NE((text.out + text.err).find("This PDF is already searchable."), std::string::npos) << text.out << text.err;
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
