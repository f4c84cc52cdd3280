// PDF files as readers take them, through the built quorvanta and checked
// with qpdf and poppler: damage qpdf's repair mends is mended with the same
// note, damage it cannot mend is refused, and page numbers go onto pages
// whose drawing hides the stamp or uses forms other readers accept.
#include <gtest/gtest.h>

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

std::string library() { return "QUORVANTA_PDFIUM=" + testing::pdfium_library_path(); }

std::string stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A page (its extra dictionary text) showing `text`, its content as object
// `content` and its font as object 3.
std::string page(const std::string& extra, int content) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
         std::to_string(content) + " 0 R " + extra + " >>";
}

std::string shown(const std::string& text) { return stream("", "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET"); }

std::size_t poppler_pages(const fs::path& file) {
  const auto info = shell("pdfinfo " + quoted(file) + " 2>/dev/null | sed -n 's/^Pages: *//p'");
  return info && !info->empty() ? std::stoul(*info) : 0;
}

bool qpdf_opens(const fs::path& file) {
  const auto check = shell("qpdf --check " + quoted(file) + " >/dev/null 2>&1; echo $?");
  return check && (check->starts_with("0") || check->starts_with("3"));
}

std::string text_of(const fs::path& file) { return shell("pdftotext " + quoted(file) + " -").value_or("unreadable"); }

std::size_t files_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

// Damage qpdf's repair and poppler pass over: every tool opens the file,
// says it was repaired, and writes what poppler reads of the source.
TEST(PdfReadersCli, DamagedFilesQpdfRepairsAreRepairedWithANote) {
  const struct {
    const char* name;
    std::vector<std::string> objects;
  } cases[] = {
      {"a page listed twice",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 2 >>", kFont,
        page("", 5), shown("alpha")}},
      {"a page tree node without Kids",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 1 >>", kFont,
        page("", 5), shown("alpha"), "<< /Type /Pages /Parent 2 0 R /Count 0 >>"}},
      {"a kid that is no dictionary",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R 7 0 R] /Count 2 >>", kFont,
        page("", 5), shown("alpha"), "42", page("", 8), shown("beta")}},
      {"an object that does not parse",
       {"<< /Type /Catalog /Pages 2 0 R /Threads 6 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", kFont,
        page("", 5), shown("alpha"), "[ << /Type /Thread (( ]] >> ]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const fs::path source = dir.write("in.pdf", testing::make_pdf_from_objects(c.objects));
    ASSERT_TRUE(qpdf_opens(source));
    const std::size_t pages = poppler_pages(source);
    ASSERT_GT(pages, 0U);
    for (const char* operation : {"tool.pdf.compress", "tool.pdf.add_page_numbers", "tool.pdf.split_pages"}) {
      SCOPED_TRACE(operation);
      fs::remove_all(dir.path() / "out");
      fs::create_directory(dir.path() / "out");
      const auto run = run_cli({"run", "--out-dir", "out", operation, "in.pdf"}, dir.path(), {library()});
      ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
      EXPECT_NE(run.out.find("in.pdf was damaged and has been repaired; check the result."), std::string::npos)
          << run.out;
      std::size_t written = 0;
      std::string text;
      for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
        if (entry.path().extension() != ".pdf") continue;
        EXPECT_TRUE(qpdf_opens(entry.path())) << entry.path();
        written += poppler_pages(entry.path());
        text += text_of(entry.path());
      }
      EXPECT_EQ(written, pages);
      EXPECT_NE(text.find("alpha"), std::string::npos) << text;
    }
  }
}

// Damage qpdf cannot repair either is refused, and nothing is written.
TEST(PdfReadersCli, DamageQpdfCannotRepairIsRefused) {
  std::string no_trailer =
      testing::make_test_pdf({{testing::kLetterBox, testing::kHello}});
  no_trailer.erase(no_trailer.find("xref\n"));
  no_trailer += "startxref\n9\n%%EOF\n";
  const testing::TempDir dir;
  const fs::path source = dir.write("in.pdf", no_trailer);
  ASSERT_FALSE(qpdf_opens(source));
  fs::create_directory(dir.path() / "out");
  const auto run = run_cli({"run", "--out-dir", "out", "tool.pdf.compress", "in.pdf"}, dir.path(), {library()});
  EXPECT_NE(run.exit_code, 0) << run.out;
  EXPECT_NE((run.err + run.out).find("trailer"), std::string::npos) << run.err << run.out;
  EXPECT_EQ(files_in(dir.path() / "out"), 0U);
}

// Boxes written corner to corner the other way round are boxes: pages
// render at poppler's size and their text reads.
TEST(PdfReadersCli, InvertedBoxesRenderAndRead) {
  const testing::TempDir dir;
  dir.write("in.pdf", testing::make_test_pdf({{"/MediaBox [612 792 0 0]", testing::kHello}}));
  fs::create_directory(dir.path() / "out");
  const auto image = run_cli({"run", "--out-dir", "out", "convert.pdf.png", "in.pdf"}, dir.path(), {library()});
  ASSERT_EQ(image.exit_code, 0) << image.err << image.out;
  fs::path png;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
    if (entry.path().extension() == ".png") png = entry.path();
  }
  ASSERT_FALSE(png.empty());
  const auto ours = shell("identify -format '%w %h' " + quoted(png));
  ASSERT_TRUE(shell("pdftoppm -png -r 300 -singlefile " + quoted(dir.path() / "in.pdf") + " " +
                    quoted(dir.path() / "peer")));
  const auto peer = shell("identify -format '%w %h' " + quoted(dir.path() / "peer.png"));
  ASSERT_TRUE(ours && peer);
  EXPECT_EQ(*ours, *peer);
  const auto text = run_cli({"run", "--out-dir", "out", "convert.pdf.txt", "in.pdf"}, dir.path(), {library()});
  ASSERT_EQ(text.exit_code, 0) << text.err << text.out;
  std::string extracted;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "out")) {
    if (entry.path().extension() == ".txt") extracted += testing::read_file(entry.path());
  }
  EXPECT_NE(extracted.find("Hello"), std::string::npos) << extracted;
}

// Page numbers on pages poppler reads: operators and numbers in the forms
// some writers use, and pages whose own drawing hides the stamp from the
// render; pdftotext finds every number.
TEST(PdfReadersCli, PageNumbersOnPagesReadersTake) {
  const std::string white_cover =
      "<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] /F 4 /AP << /N 7 0 R >> >>";
  const std::string cover_look =
      stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "1 1 1 rg 0 0 612 792 re f");
  const struct {
    const char* name;
    std::vector<std::string> objects;
  } cases[] = {
      {"an operator inside a TJ array",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", kFont, page("", 5),
        stream("", "BT /F1 24 Tf 72 700 Td [(He) 20 Tw (llo)] TJ ET")}},
      {"an annotation over the whole page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", kFont,
        page("/Annots [6 0 R]", 5), shown("Hello"), white_cover, cover_look}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    dir.write("in.pdf", testing::make_pdf_from_objects(c.objects));
    const auto run =
        run_cli({"run", "tool.pdf.add_page_numbers", "in.pdf", "--param", "format=page_n"}, dir.path(), {library()});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    const fs::path numbered = dir.path() / "in numbered.pdf";
    EXPECT_TRUE(qpdf_opens(numbered));
    EXPECT_NE(text_of(numbered).find("Page 1"), std::string::npos) << text_of(numbered);
  }
}

// Pages whose content poppler gives up on, as pdftotext reads them before
// and after numbering. Numbers written with an exponent (in the content and
// in the page's boxes) leave an operator short of operands, and poppler
// drops the rest of the page, the stamp with it: the content's numbers are
// written in plain form, with a note, and poppler reads the page and its
// number. An operator short of operands with nothing to rewrite keeps the
// number from every poppler reader: the run fails and writes nothing.
TEST(PdfReadersCli, PageNumbersOnAPageThePeerStopsDrawing) {
  const struct {
    const char* name;
    std::string page;
    std::string content;
    bool numbered;
  } cases[] = {
      {"numbers with exponents",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 6.12e2 7.92E+02] /Resources << /Font << /F1 3 0 R >> >> "
       "/Contents 5 0 R >>",
       "BT /F1 2.4e1 Tf 7.2e1 7.0E2 Td (Hello) Tj ET 1e-1 w", true},
      {"an operator short of operands", page("", 5), "BT /F1 Tf 72 700 Td (Hello) Tj ET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    dir.write("in.pdf", testing::make_pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", kFont, c.page,
                                                        stream("", c.content)}));
    ASSERT_EQ(text_of(dir.path() / "in.pdf").find("Hello"), std::string::npos);
    const auto run =
        run_cli({"run", "tool.pdf.add_page_numbers", "in.pdf", "--param", "format=page_n"}, dir.path(), {library()});
    const fs::path numbered = dir.path() / "in numbered.pdf";
    if (!c.numbered) {
      EXPECT_NE(run.exit_code, 0) << run.out;
      EXPECT_NE((run.err + run.out)
                    .find("The page number can\u2019t be seen on page 1 in PDF readers; nothing was written."),
                std::string::npos)
          << run.err << run.out;
      EXPECT_EQ(files_in(dir.path()), 1U);
      continue;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("Numbers on page 1 of in.pdf were written in a form some PDF readers stop drawing at; "
                           "they have been rewritten in plain form."),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(qpdf_opens(numbered));
    const auto pdfinfo = shell("pdfinfo " + quoted(numbered) + " | grep 'Page size'");
    ASSERT_TRUE(pdfinfo);
    EXPECT_NE(pdfinfo->find("612 x 792"), std::string::npos) << *pdfinfo;
    const std::string text = text_of(numbered);
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvanta
