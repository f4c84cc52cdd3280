// The PDF engine through the built quorvanta, with the library named by
// QUORVANTA_PDFIUM: engine listing, page images read back by ImageMagick and
// pdftoppm, and failures that leave the folder and the source as they were.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hash/sha256.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::run_cli;

// A file that identify cannot read gives the word unreadable, so a size comparison fails with a
// telling value.
std::string image_size(const fs::path& file) {
  return shell("identify -format '%wx%h' " + quoted(file)).value_or("unreadable");
}

// Directory iteration has no fixed order; sorting lets callers compare whole lists and take the
// first and last names.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The setting goes to the started program's environment, so the test process itself is not
// changed.
std::string env_library() { return "QUORVANTA_PDFIUM=" + testing::pdfium_library_path(); }

TEST(PdfCli, EnginesShowTheLibraryFingerprint) {
  const testing::TempDir dir;
  // The program is given a symbolic link but is expected to print the resolved path, so the
  // expected text needs the canonical one.
  const fs::path library = fs::canonical(testing::pdfium_library_path());
  const fs::path link = dir.path() / "pdfium-link.so";
  fs::create_symlink(library, link);
  const auto shown = run_cli({"engines", "--json"}, dir.path(), {"QUORVANTA_PDFIUM=" + link.string()});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  // The size and digest are worked out here from the real file, independently of the program's
  // listing.
  const auto digest = core::sha256_file(library);
  ASSERT_TRUE(digest);
  const std::string expected = "; PDFium " + library.string() + " (" + std::to_string(fs::file_size(library)) +
                               " bytes, SHA-256 " + core::sha256_hex(*digest) + ")";
  EXPECT_NE(shown.out.find(expected), std::string::npos) << shown.out.substr(0, 2000);

  const testing::TempDir other;
  struct Case {
    std::string value;
    std::string text;
  };
  // The cases get further one by one: a path that is not absolute, an absolute path that is a
  // folder, and a regular file that the loader rejects.
  const Case cases[] = {
      {"relative/libpdfium.so", "PDFium library must be an absolute file path"},
      {other.path().string(), "invalid PDFium library file or size"},
      {other.write("notes.so", "plain text").string(), "cannot load PDFium library"},
  };
  for (const Case& c : cases) {
    const auto refused = run_cli({"engines", "--json"}, dir.path(), {"QUORVANTA_PDFIUM=" + c.value});
    // An unusable library is not an error of the listing: it still exits with 0 and gives the
    // reason in its output.
    ASSERT_EQ(refused.exit_code, 0) << refused.err;
    EXPECT_NE(refused.out.find("PDF rendering library is not installed: "), std::string::npos) << c.value;
    EXPECT_NE(refused.out.find(c.text), std::string::npos) << c.value << "\n" << refused.out.substr(0, 3000);
  }
}

TEST(PdfCli, PagesBecomeNumberedImagesInAFolderNamedAfterTheSource) {
  const testing::TempDir dir;
  // One page needs one digit, hence letter-1.png. At 300 DPI a page of 612 by 792 points gives 612
  // / 72 * 300 = 2550 by 3300 pixels.
  dir.write("letter.pdf", testing::make_test_pdf({{testing::kLetterBox, testing::kHello}}));
  const auto png = run_cli({"run", "convert.pdf.png", "letter.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(png.exit_code, 0) << png.err;
  EXPECT_EQ(png.out.find("note:"), std::string::npos) << png.out;
  EXPECT_EQ(listing(dir.path() / "letter"), std::vector<std::string>{"letter-1.png"});
  EXPECT_EQ(image_size(dir.path() / "letter" / "letter-1.png"), "2550x3300");

  // Ten pages make the numbers two digits wide, so the sorted list also follows page order. Only
  // page 1 is enlarged, to check that its reduced resolution does not carry over to page 2.
  std::vector<std::pair<std::string, std::string>> pages(10, {testing::kLetterBox, testing::kHello});
  pages[0].first = "/MediaBox [0 0 2383.94 3370.39]";
  dir.write("ten.pdf", testing::make_test_pdf(pages));
  const auto jpg = run_cli({"run", "convert.pdf.jpg", "ten.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(jpg.exit_code, 0) << jpg.err;
  EXPECT_NE(jpg.out.find("Page 1 rendered at 147.1 DPI to stay within limits"), std::string::npos) << jpg.out;
  const auto names = listing(dir.path() / "ten");
  ASSERT_EQ(names.size(), 10U);
  EXPECT_EQ(names.front(), "ten-01.jpg");
  EXPECT_EQ(names.back(), "ten-10.jpg");
  EXPECT_EQ(image_size(dir.path() / "ten" / "ten-01.jpg"), "4871x6887");
  EXPECT_EQ(image_size(dir.path() / "ten" / "ten-02.jpg"), "2550x3300");
}

TEST(PdfCli, PixelsMatchPdftoppm) {
  const testing::TempDir dir;
  const std::string content = "0 0 1 rg 100 100 300 400 re f BT /F1 48 Tf 72 700 Td (Quorvanta) Tj ET";
  dir.write("shapes.pdf", testing::make_test_pdf({{testing::kLetterBox, content}}));
  const auto run = run_cli({"run", "convert.pdf.png", "shapes.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // With -singlefile the peer is named peer.png, without a page number. It is drawn at 300 DPI
  // because the comparison needs equal pixel sizes.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && pdftoppm -r 300 -png -singlefile shapes.pdf peer"));
  // compare prints its count on the error stream and exits with a failure status when the images
  // differ, so the stream is redirected and the status overridden. The fuzz of 10% absorbs small
  // colour differences at smoothed edges.
  const auto diff = shell("compare -metric AE -fuzz 10% " + quoted(dir.path() / "shapes" / "shapes-1.png") + " " +
                          quoted(dir.path() / "peer.png") + " null: 2>&1 || true");
  ASSERT_TRUE(diff);
  const double differing = std::atof(diff->c_str());
  // One percent of 2550 * 3300 = 8415000 pixels allows 84150 differing ones, room for two
  // renderers placing glyph edges differently.
  EXPECT_LT(differing, 2550.0 * 3300.0 * 0.01) << *diff;
}

TEST(PdfCli, BadPdfsFailClearlyAndWriteNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // The first case has a complete header followed by filler, the second ends inside the header.
  const Case cases[] = {
      {"garbage.pdf", "%PDF-1.7\n" + std::string(400, 'x'), "DecodeFailed"},
      {"empty-ish.pdf", "%PDF-", "DecodeFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case means the final listing must hold exactly the one source file.
    const testing::TempDir dir;
    const fs::path source = dir.write(c.name, c.bytes);
    const auto run = run_cli({"run", "convert.pdf.png", c.name}, dir.path(), {env_library()});
    EXPECT_NE(run.exit_code, 0);
    // The program was given a bare file name, yet the message must name the full path.
    EXPECT_NE(run.err.find(std::string("process PDF '") + source.string() + "': " + c.expected), std::string::npos)
        << run.err;
    EXPECT_EQ(dir.listing(), std::vector<std::string>{c.name});
    EXPECT_EQ(testing::read_file(source), c.bytes);
  }
}

// Stamping through the command line: the source is the output's unchanged
// prefix, the file passes qpdf's check and shows the label.
std::string without_white_space(std::string text) {
  // The parameter is unsigned char because isspace is undefined for negative values, which bytes
  // above 127 can be as plain char.
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  return text;
}

TEST(PdfStampCli, WatermarkLeavesTheSourceAsTheOutputsPrefix) {
  const testing::TempDir dir;
  const std::string a4 = testing::make_test_pdf({{"/MediaBox [0 0 595 842]", testing::kHello}});
  const fs::path source = dir.write("a4.pdf", a4);
  const auto run = run_cli({"run", "tool.pdf.add_watermark", "a4.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path output = dir.path() / "a4 watermarked.pdf";
  const std::string stamped = testing::read_file(output);
  EXPECT_EQ(testing::read_file(source), a4);
  // The stamp has to be appended as an update: the original bytes stay at the front, unchanged.
  EXPECT_EQ(stamped.substr(0, a4.size()), a4);
  EXPECT_TRUE(shell("qpdf --check " + quoted(output)));
  // Extracted text may break a label across lines, so white space is dropped before the search.
  EXPECT_NE(without_white_space(shell("pdftotext -raw " + quoted(output) + " -").value_or("")).find("CONFIDENTIAL"),
            std::string::npos);
  // The text operator can be found in the raw bytes only if the stamp's content is stored
  // uncompressed.
  EXPECT_NE(stamped.find("<434F4E464944454E5449414C> Tj"), std::string::npos);

  // Stamping the stamped file adds a second update after the first.
  const auto again = run_cli({"run", "tool.pdf.add_watermark", "a4 watermarked.pdf", "--param", "text=DRAFT"},
                             dir.path(), {env_library()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::string twice = testing::read_file(dir.path() / "a4 watermarked watermarked.pdf");
  EXPECT_EQ(twice.substr(0, stamped.size()), stamped);
  // The search starts where the once-stamped file ended, so a name left by the first stamp cannot
  // satisfy it.
  EXPECT_NE(twice.find("/QuorvantaStampX", stamped.size()), std::string::npos);
  EXPECT_TRUE(shell("qpdf --check " + quoted(dir.path() / "a4 watermarked watermarked.pdf")));
}

TEST(PdfStampCli, WithoutPdfiumTheVisualCheckIsSkippedWithANote) {
  const testing::TempDir dir;
  const std::string a4 = testing::make_test_pdf({{"/MediaBox [0 0 595 842]", testing::kHello}});
  dir.write("a4.pdf", a4);
  const auto run = run_cli({"run", "tool.pdf.add_watermark", "a4.pdf"}, dir.path(),
                           {"QUORVANTA_PDFIUM=/nonexistent/libpdfium.so"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Both output streams are joined because the test does not fix which of them carries the note.
  EXPECT_NE((run.out + run.err).find("PDFium is unavailable; the stamp visual check was skipped."), std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(testing::read_file(dir.path() / "a4 watermarked.pdf").substr(0, a4.size()), a4);
}

TEST(PdfStampCli, PageNumbersCountFromTheStart) {
  const testing::TempDir dir;
  std::vector<std::pair<std::string, std::string>> pages(12, {testing::kLetterBox, testing::kHello});
  dir.write("twelve.pdf", testing::make_test_pdf(pages));
  const auto run = run_cli({"run", "tool.pdf.add_page_numbers", "twelve.pdf", "--param", "format=n_of_total",
                            "--param", "start_at=5"},
                           dir.path(), {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path output = dir.path() / "twelve numbered.pdf";
  EXPECT_NE(shell("pdftotext -f 1 -l 1 " + quoted(output) + " -").value_or("").find("5 of 12"), std::string::npos);
  // Numbers run from start_at while the total stays the page count: page 12 shows 5 + 11 = 16,
  // still of 12.
  EXPECT_NE(shell("pdftotext -f 12 -l 12 " + quoted(output) + " -").value_or("").find("16 of 12"), std::string::npos);
}

TEST(PdfStampCli, InheritedResourcesAndDanglingReferences) {
  const testing::TempDir dir;
  // Resources live on the page tree node; the catalog reaches a missing 900 0.
  const std::string content = testing::kHello;
  // Objects are numbered from 1 in list order, so the page is object 4 and has no resources of its
  // own; it inherits /F1 from object 2.
  const std::string source = testing::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /Extra 900 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 /Resources << /Font << /F1 3 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
  dir.write("inherit.pdf", source);
  const auto run = run_cli({"run", "tool.pdf.add_watermark", "inherit.pdf"}, dir.path(), {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string update = testing::read_file(dir.path() / "inherit watermarked.pdf").substr(source.size());
  // Numbering goes on after the highest number referred to, 900, and not after the last existing
  // object, 5. Using 900 for a new object would give the catalog's dangling reference a target.
  EXPECT_NE(update.find("901 0 obj"), std::string::npos) << update;
  // The leading line break keeps numbers that merely end in 2, such as 902, from matching.
  EXPECT_EQ(update.find("\n2 0 obj"), std::string::npos) << "the page tree node was rewritten";
  // Resources on a page hide the inherited ones, so the page's new dictionary must repeat /F1 or
  // its text would lose the font.
  EXPECT_NE(update.find("/F1 3 0 R"), std::string::npos) << "the page did not get its own resources";
}

TEST(PdfStampCli, RefusalsWriteNothing) {
  const testing::TempDir dir;
  const std::string a4 = testing::make_test_pdf({{testing::kLetterBox, testing::kHello}});
  dir.write("a4.pdf", a4);
  ASSERT_TRUE(shell("qpdf --encrypt user owner 256 -- " + quoted(dir.path() / "a4.pdf") + " " +
                    quoted(dir.path() / "locked.pdf")));
  // A lone Q restores a graphics state that was never saved, which is the unbalanced content the
  // last case needs.
  dir.write("restore.pdf", testing::make_test_pdf({{testing::kLetterBox, "Q"}}));
  // An exit code of -1 stands for any failure; the size case alone demands a particular code, 2.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {"size below 12", {"run", "tool.pdf.add_watermark", "a4.pdf", "--param", "size=11.99"}, 2,
       "Watermark size must be fit or 12–200 points"},
      {"encrypted", {"run", "tool.pdf.add_watermark", "locked.pdf"}, -1, "This PDF is password-protected"},
      {"restore below the start",
       {"run", "tool.pdf.add_page_numbers", "restore.pdf"},
       -1,
       "Couldn’t add page numbers to restore.pdf. Page 1 uses drawing instructions that can’t be stamped without "
       "changing the page."},
  };
  // Taken after all the fixtures exist, so any file added by a refused run shows up as a
  // difference.
  const std::vector<std::string> before = listing(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_cli(c.args, dir.path(), {env_library()});
    if (c.exit_code >= 0) {
      EXPECT_EQ(run.exit_code, c.exit_code);
    } else {
      EXPECT_NE(run.exit_code, 0);
    }
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(listing(dir.path()), before);
  }
  EXPECT_EQ(testing::read_file(dir.path() / "a4.pdf"), a4);
}

}  // namespace
}  // namespace quorvanta
