// libpdfium.so against the poppler and qpdf command-line tools: exports,
// encrypted files, page counts and rendering next to pdftoppm.
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/compat/pdfium/pdfium_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::pdfium_testing {
namespace {

using quorvanta::testing::read_file;
using quorvanta::testing::TempDir;

// Standard output of a command built from our own temporary paths.
std::string run(const std::string& command, int* status = nullptr) {
  // The shell runs the command, so redirections in it work, and only standard output is collected.
  // If the pipe cannot be opened the result is empty and *status keeps the caller's value, which
  // is why callers start it at -1 and then assert 0.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Waits for the command to end, so files it writes are complete when run returns. The value is a
  // wait status, zero only after a normal exit with code 0.
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

// Single quotes keep spaces and shell characters in the path literal; the path itself must hold no
// single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool own_library() { return std::getenv("QUORVANTA_PDFIUM") == nullptr; }

// The sets are compared for equality, so a symbol exported by accident fails the test just as a
// missing one does.
TEST(PdfiumTools, ExportsExactlyTheEngineEntryPoints) {
  if (!own_library()) GTEST_SKIP() << "a PDFium of its own exports more";
  const std::string listing = run("nm -D --defined-only " + Pdfium::library_path());
  std::set<std::string> exported;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // The name is the last column: "0000000000001120 T FPDF_LoadPage" yields "FPDF_LoadPage". For
    // a line without a space, npos + 1 wraps to 0 and the whole line is taken.
    const auto space = line.find_last_of(' ');
    exported.insert(line.substr(space + 1));
  }
  std::set<std::string> expected;
// Turns the list that also declares and binds the members of Pdfium into names, so a function
// added there is expected here without another edit.
#define QV_NAME(name) expected.insert(#name);
  QV_PDFIUM_FUNCTIONS(QV_NAME)
#undef QV_NAME
  // Ours alone: whether documents may be drawn on several threads at once,
  // and the check that stops a document's reading and drawing.
  expected.insert("QVPDF_ThreadSafeDocuments");
  expected.insert("QVPDF_SetStopCheck");
  EXPECT_EQ(exported, expected);
}

TEST(PdfiumTools, EncryptedFileNeedsItsPassword) {
  const TempDir dir;
  const auto plain = dir.write("plain.pdf", one_page_pdf("/MediaBox [0 0 200 100]", "0 0 1 rg 10 10 50 50 re f"));
  const auto locked = dir / "locked.pdf";
  int status = -1;
  // The user password is "secret", the owner password "owner", and the key has 256 bits.
  run("qpdf --encrypt secret owner 256 -- " + quoted(plain) + " " + quoted(locked), &status);
  ASSERT_EQ(status, 0);
  // Declared before the document opened from it, so it is destroyed after it; the library reads
  // these bytes in place.
  const std::string bytes = read_file(locked);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(load(bytes), nullptr);
  // Read straight after the failed load, before another call can replace the error. The null
  // holder returned by load closes nothing in between.
  EXPECT_EQ(api().FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_PASSWORD));
  EXPECT_EQ(load(bytes, "wrong"), nullptr);
  EXPECT_EQ(api().FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_PASSWORD));
  Document opened = load(bytes, "secret");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(api().FPDF_GetPageCount(opened.get()), 1);
}

TEST(PdfiumTools, PageCountsMatchPdfinfo) {
  const TempDir dir;
  // The last document nests its page tree: the root lists one page and one node with two more.
  // Counting only the root's entries would give 2 instead of 3.
  const std::vector<std::string> documents = {
      cairo_pdf(300, 200, 1, [](cairo_t*, int) {}),
      cairo_pdf(300, 200, 12, [](cairo_t*, int) {}),
      one_page_pdf("/MediaBox [0 0 612 792] /Rotate 90", ""),
      make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 100] >>",
                "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 100] >>"}),
  };
  for (size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(i);
    const auto path = dir.write("doc" + std::to_string(i) + ".pdf", documents[i]);
    const std::string info = run("pdfinfo " + quoted(path) + " 2>/dev/null");
    const auto at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    // Skips the six characters of "Pages:"; stoi then passes over the padding and stops after the
    // digits.
    const int pages = std::stoi(info.substr(at + 6));
    Document document = load(documents[i]);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(api().FPDF_GetPageCount(document.get()), pages);
  }
}

// A binary PPM as written by pdftoppm: width, height and RGB rows.
struct Ppm {
  int width = 0;
  int height = 0;
  std::string rgb;
};

Ppm read_ppm(const std::string& bytes) {
  Ppm ppm;
  int maxval = 0, consumed = 0;
  // %n is not counted in the result, so 3 means the whole header was read. Otherwise the empty Ppm
  // has width 0, which the caller asserts against.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &ppm.width, &ppm.height, &maxval, &consumed) != 3) return {};
  // Exactly one whitespace byte separates the header from the pixels, and a pixel byte may itself
  // look like whitespace. For "P6 612 792 255" consumed is 14 and the pixels start at 15.
  ppm.rgb = bytes.substr(static_cast<size_t>(consumed) + 1);
  return ppm;
}

std::string sample_page() {
  return cairo_pdf(612, 792, 1, [](cairo_t* cr, int) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 612, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.9, 0.95, 1);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 1, 0.9, 0.8);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 0, 0, 612, 120);
    cairo_fill(cr);
    // The context holds its own reference to the pattern since cairo_set_source, so this drops
    // only the local one.
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 28);
    cairo_move_to(cr, 60, 80);
    cairo_show_text(cr, "Quarterly report");
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int line = 0; line < 40; ++line) {
      cairo_move_to(cr, 60, 160 + line * 14);
      cairo_show_text(cr, "The quick brown fox jumps over the lazy dog; 0123456789 and more words here.");
    }
    // Half transparent, and the circle spans y 520 to 680 among the text lines, whose baselines
    // run from 160 to 706, so blending is compared too.
    cairo_set_source_rgba(cr, 0.2, 0.5, 0.9, 0.5);
    cairo_arc(cr, 450, 600, 80, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, 60, 740);
    cairo_curve_to(cr, 200, 680, 400, 790, 550, 720);
    cairo_stroke(cr);
  });
}

// A turned, cropped page: the rendering must follow the page's own rotation
// and crop box as pdftoppm does.
std::string turned_page() {
  std::string content = "0.9 0.2 0.1 rg 60 80 200 120 re f 0.1 0.3 0.8 RG 4 w 40 40 m 500 600 l S\n";
  for (int line = 0; line < 20; ++line)
    content += "BT /F1 14 Tf 70 " + std::to_string(700 - line * 22) + " Td (Line " + std::to_string(line) +
               " of a page turned a quarter) Tj ET\n";
  // The crop box is 550 by 740 points, so after the quarter turn the page is 740 wide and 550
  // high.
  return one_page_pdf("/MediaBox [0 0 612 792] /CropBox [30 20 580 760] /Rotate 90", content);
}

TEST(PdfiumTools, RenderingMatchesPdftoppm) {
  const TempDir dir;
  const std::vector<std::string> documents = {sample_page(), turned_page()};
  for (size_t d = 0; d < documents.size(); ++d) {
    const std::string& bytes = documents[d];
    const auto path = dir.write("page.pdf", bytes);
    Document document = load(bytes);
    ASSERT_NE(document, nullptr);
    // Declared after the document, so the page is closed first.
    PageHandle page = load_page(document, 0);
    ASSERT_NE(page, nullptr);
    for (int dpi : {72, 300}) {
      SCOPED_TRACE(std::to_string(d) + " at " + std::to_string(dpi) + " dpi");
      // Reset for each resolution: the output name is reused, and a failed command must not leave
      // the previous image to be compared.
      int status = -1;
      run("pdftoppm -cropbox -r " + std::to_string(dpi) + " -singlefile " + quoted(path) + " " + quoted(dir / "peer"),
          &status);
      ASSERT_EQ(status, 0);
      const Ppm peer = read_ppm(read_file(dir / "peer.ppm"));
      ASSERT_GT(peer.width, 0);
      // Partial pixels round up: 740 points at 300 dpi are 3083.33 pixels, hence 3084. The small
      // subtraction keeps float noise just above a whole number from adding a pixel.
      EXPECT_EQ(peer.width, static_cast<int>(std::ceil(api().FPDF_GetPageWidthF(page.get()) * dpi / 72 - 1e-3)));
      EXPECT_EQ(peer.height, static_cast<int>(std::ceil(api().FPDF_GetPageHeightF(page.get()) * dpi / 72 - 1e-3)));
      // pdftoppm keeps the resolution exact and lets the last pixel column
      // and row run past the page; so does this rendering.
      const std::vector<std::uint8_t> ours =
          render_rgba(page.get(), peer.width, peer.height, FPDF_REVERSE_BYTE_ORDER, dpi / 72.0);
      // render_rgba returns nothing when it gets no bitmap; stopping here keeps the loop below
      // from indexing past the end.
      ASSERT_EQ(ours.size(), static_cast<size_t>(peer.width) * peer.height * 4);
      size_t far = 0;
      double total = 0;
      const size_t pixels = static_cast<size_t>(peer.width) * peer.height;
      for (size_t i = 0; i < pixels; ++i) {
        // Largest difference among the three colour channels, so a pixel counts at most once in
        // far.
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
          // The cast to unsigned matters where char is signed: a byte of 200 would otherwise read
          // as -56.
          const int diff = std::abs(int(ours[i * 4 + c]) - int(static_cast<std::uint8_t>(peer.rgb[i * 3 + c])));
          worst = std::max(worst, diff);
          total += diff;
        }
        if (worst > 16) ++far;
        // The bitmap starts as opaque white, and drawing on it must leave it opaque.
        ASSERT_EQ(ours[i * 4 + 3], 255);
      }
      // Leaves room for differing edge pixels: at 612 by 792 there are 484704 pixels, so at most
      // 969 may be far off.
      EXPECT_LT(static_cast<double>(far) / pixels, 0.002) << far << " pixels differ by more than 16";
      // Catches a slight shift over the whole page, which the count above misses: every channel
      // off by 1 gives far = 0 but a mean of 1.0.
      EXPECT_LT(total / (pixels * 3), 0.5);
    }
  }
}

}  // namespace
}  // namespace quorvanta::pdfium_testing
