// PDF into Excel, EPUB and Word through the built quorvanta, read back by the
// outside tools: openpyxl (values, number formats, merges), epubcheck,
// pandoc, unzip and sha256sum; refusals leave the folder as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;

// The text goes unescaped into a PDF string literal, so a caller must write parentheses as \( and
// \). Coordinates are in points from the lower left corner. Each BT starts from a fresh text
// matrix, so Td is an absolute position, and the trailing space lets results be joined into one
// content stream.
std::string text_at(double x, double y, const std::string& text, int size = 10) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET ";
}

// A centred title over a two-column table with a header and three rows.
std::string table_page() {
  // Rows are 14 points apart, with columns starting at 72 and 300. The title begins at 90, on
  // neither column, and the workbook test expects it as one cell merged over both.
  return text_at(90, 714, "Quarterly fruit sales overview for the whole year") + text_at(72, 700, "Item") +
         text_at(300, 700, "Amount") + text_at(72, 686, "Apples") + text_at(300, 686, "1,234.50") +
         text_at(72, 672, "Pears") + text_at(300, 672, "\\(12\\)") + text_at(72, 658, "Plums") +
         text_at(300, 658, "12%");
}

// Pages on a letter box; the catalog carries `language` when given.
std::string pdf_of(const std::vector<std::string>& contents, const std::string& language = "") {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const std::string& content : contents) pages.emplace_back(testing::kLetterBox, content);
  std::string pdf = testing::make_test_pdf(pages);
  // Without a language the plain test PDF is enough, and its catalog has no Lang entry to read.
  if (language.empty()) return pdf;
  // Rebuild with the language in the catalog.
  std::vector<std::string> objects;
  std::string kids;
  // Objects 1 to 3 are the catalog, the Pages root and the font; each page then takes two numbers,
  // itself and its content. Two pages are therefore objects 4 and 6, with contents in 5 and 7. The
  // pushes below must keep this order.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Lang (" + language + ") >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R " + pages[i].first + " /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    // Length counts the content bytes alone; the line breaks after "stream" and before "endstream"
    // are not part of it.
    objects.push_back("<< /Length " + std::to_string(pages[i].second.size()) + " >>\nstream\n" + pages[i].second +
                      "\nendstream");
  }
  return testing::make_pdf_from_objects(objects);
}

// Joining both streams lets a test look for a message without fixing which stream carries it.
std::string output_of(const testing::CliRun& run) { return run.out + run.err; }

TEST(PdfOfficeCli, ListedWhenAvailable) {
  const testing::TempDir dir;
  const auto listed = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The tab after each id makes the match end at the column, so a longer id with the same
  // beginning would not pass.
  for (const char* id : {"convert.pdf.xlsx\t", "convert.pdf.docx\t", "convert.pdf.epub\t", "convert.pdf.pptx\t"})
    EXPECT_NE(listed.out.find(id), std::string::npos) << id << "\n" << listed.out;
}

TEST(PdfOfficeCli, WorkbookReadByOpenpyxl) {
  const testing::TempDir dir;
  // The empty second page has to keep its own sheet, and the third page adds signed and currency
  // amounts.
  const std::string pdf = pdf_of({table_page(), "", text_at(72, 700, "Total") + text_at(300, 700, "-$5") +
                                                    text_at(72, 686, "Net") + text_at(300, 686, "+5")});
  dir.write("figures.pdf", pdf);
  const auto run = run_cli({"run", "convert.pdf.xlsx", "figures.pdf"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << output_of(run);
  EXPECT_NE(output_of(run).find("Tables were rebuilt from the page layout; check merged cells and numbers."),
            std::string::npos) << output_of(run);
  // The 2 is the number of the blank page, not a count: one page of the three is empty.
  EXPECT_NE(output_of(run).find("Empty pages: 2"), std::string::npos) << output_of(run);
  // The exact listing also shows that no temporary file stays behind. It has to come before the
  // script below is written into the same folder.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"figures.pdf", "figures.xlsx"}));
  EXPECT_EQ(read_file(dir / "figures.pdf"), pdf);

  // The merged line is printed for every sheet, even one without cells, so the blank page still
  // shows up in the output. Using repr tells a number from text that looks like one: 1234.5
  // against '1234.5'.
  const fs::path script = dir.write(
      "read.py",
      "import sys, openpyxl\n"
      "book = openpyxl.load_workbook(sys.argv[1])\n"
      "print('sheets', book.sheetnames)\n"
      "print('title', book.properties.title)\n"
      "for sheet in book.worksheets:\n"
      "    print('merged', sheet.title, sorted(str(r) for r in sheet.merged_cells.ranges))\n"
      "    for row in sheet.iter_rows():\n"
      "        for cell in row:\n"
      "            if cell.value is not None:\n"
      "                print(sheet.title, cell.coordinate, repr(cell.value), cell.number_format)\n");
  // Error output is folded in, so a Python failure appears in the comparison below.
  const auto read = shell("/usr/bin/python3 " + quoted(script) + " " + quoted(dir / "figures.xlsx") + " 2>&1");
  ASSERT_TRUE(read.has_value());
  // Amounts must arrive as numbers whose format restores the printed look: "1,234.50" becomes
  // 1234.5 with #,##0.00, "(12)" becomes -12 with 0;(0), and "12%" becomes 0.12 with 0%. The book
  // title is the input's file name without its extension.
  const std::string expected =
      "sheets ['Page 1', 'Page 2', 'Page 3']\n"
      "title figures\n"
      "merged Page 1 ['A1:B1']\n"
      "Page 1 A1 'Quarterly fruit sales overview for the whole year' General\n"
      "Page 1 A2 'Item' General\n"
      "Page 1 B2 'Amount' General\n"
      "Page 1 A3 'Apples' General\n"
      "Page 1 B3 1234.5 #,##0.00\n"
      "Page 1 A4 'Pears' General\n"
      "Page 1 B4 -12 0;(0)\n"
      "Page 1 A5 'Plums' General\n"
      "Page 1 B5 0.12 0%\n"
      "merged Page 2 []\n"
      "merged Page 3 []\n"
      "Page 3 A1 'Total' General\n"
      "Page 3 B1 -5 \"$\"0\n"
      "Page 3 A2 'Net' General\n"
      "Page 3 B2 5 +0;-0;+0\n";
  EXPECT_EQ(*read, expected);
}

TEST(PdfOfficeCli, WordAndBookOfThePages) {
  const testing::TempDir dir;
  // Passing a language puts it in the catalog, where the book below must pick it up. The blank
  // middle page tests the page breaks.
  const std::string pdf =
      pdf_of({text_at(72, 700, "First page text"), "", text_at(72, 700, "Third page text")}, "de-DE");
  dir.write("report.pdf", pdf);

  const auto word = run_cli({"run", "convert.pdf.docx", "report.pdf"}, dir.path());
  ASSERT_EQ(word.exit_code, 0) << output_of(word);
  const auto body = shell("unzip -p " + quoted(dir / "report.docx") + " word/document.xml");
  ASSERT_TRUE(body.has_value());
  // Two breaks: before the blank page's empty paragraph and before the third
  // page's paragraph.
  const std::size_t brk = body->find("<w:pageBreakBefore/>");
  ASSERT_NE(brk, std::string::npos) << *body;
  const std::size_t second = body->find("<w:pageBreakBefore/>", brk + 1);
  ASSERT_NE(second, std::string::npos) << *body;
  // A third break would mean an extra page, so exactly two must be present.
  EXPECT_EQ(body->find("<w:pageBreakBefore/>", second + 1), std::string::npos);
  EXPECT_LT(body->find("First page text"), brk);
  EXPECT_GT(body->find("Third page text"), second);
  // Letter size in twentieths of a point.
  EXPECT_NE(body->find("w:w=\"12240\" w:h=\"15840\""), std::string::npos) << *body;

  const auto book = run_cli({"run", "convert.pdf.epub", "report.pdf"}, dir.path());
  ASSERT_EQ(book.exit_code, 0) << output_of(book);
  // The validator's messages are read from both streams, since the test depends on its final
  // summary line.
  const auto check = shell("java -jar /usr/share/java/epubcheck.jar " + quoted(dir / "report.epub") + " 2>&1");
  ASSERT_TRUE(check.has_value());
  EXPECT_NE(check->find("No errors or warnings detected."), std::string::npos) << *check;
  // The package file is first tried at its usual place; the wildcard finds it if the archive uses
  // another folder.
  const auto opf = shell("unzip -p " + quoted(dir / "report.epub") + " OEBPS/content.opf 2>/dev/null || "
                         "unzip -p " + quoted(dir / "report.epub") + " '*.opf'");
  ASSERT_TRUE(opf.has_value());
  // The book's identifier is derived from the bytes of the source PDF. sha256sum prints the digest
  // followed by the file name, so the first 64 characters are kept; substr below drops the line
  // break.
  const auto digest = shell("sha256sum " + quoted(dir / "report.pdf") + " | cut -c1-64");
  ASSERT_TRUE(digest.has_value());
  EXPECT_NE(opf->find("urn:sha256:" + digest->substr(0, 64)), std::string::npos) << *opf;
  EXPECT_NE(opf->find(">de-DE</dc:language>"), std::string::npos) << *opf;
  const auto text = shell("pandoc -f epub -t plain " + quoted(dir / "report.epub"));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Third page text"), std::string::npos) << *text;

  // Without a catalog language and without text recognition: "und".
  dir.write("plain.pdf", pdf_of({text_at(72, 700, "Words")}));
  ASSERT_EQ(run_cli({"run", "convert.pdf.epub", "plain.pdf"}, dir.path()).exit_code, 0);
  const auto plain = shell("unzip -p " + quoted(dir / "plain.epub") + " '*.opf'");
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(plain->find(">und</dc:language>"), std::string::npos) << *plain;
}

// A Word document keeps one page per page of the PDF, blank ones too, as
// LibreOffice lays it out.
TEST(PdfOfficeCli, WordKeepsOnePagePerPage) {
  const testing::TempDir dir;
  const std::string words = text_at(72, 700, "Page with words");
  // Blank pages stand in the middle, at the start, at the end, and both doubled and single within
  // one document, because each position needs its breaks placed differently.
  const std::vector<std::vector<std::string>> documents = {
      {words, "", words}, {"", words}, {words, "", ""}, {"", "", words, "", words, words}};
  std::string names;
  for (std::size_t d = 0; d < documents.size(); ++d) {
    const std::string name = "doc" + std::to_string(d);
    dir.write(name + ".pdf", pdf_of(documents[d]));
    const auto run = run_cli({"run", "convert.pdf.docx", name + ".pdf"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << output_of(run);
    // The leading space separates the names, so one LibreOffice run can convert all the documents.
    names += " " + quoted(dir / (name + ".docx"));
  }
  const fs::path out = dir / "writer";
  fs::create_directories(out);
  // A profile inside the temporary folder keeps this run apart from any other LibreOffice
  // instance, whose lock could otherwise get in the way. The results land in the current folder,
  // hence the cd, and the timeout ends a hanging conversion.
  ASSERT_TRUE(shell("cd " + quoted(out) + " && timeout 180 soffice -env:UserInstallation=file://" +
                    (dir / "lo").string() + " --headless --convert-to pdf" + names + " >/dev/null 2>&1"));
  for (std::size_t d = 0; d < documents.size(); ++d) {
    SCOPED_TRACE(d);
    // pdfinfo pads its columns with spaces; squeezing them gives a line such as "Pages: 6" that
    // can be compared exactly.
    const auto pages =
        shell("pdfinfo " + quoted(out / ("doc" + std::to_string(d) + ".pdf")) + " | grep '^Pages:' | tr -s ' '");
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(*pages, "Pages: " + std::to_string(documents[d].size()) + "\n");
  }
}

TEST(PdfOfficeCli, ATruncatedPdfLeavesNothing) {
  const testing::TempDir dir;
  const std::string pdf = pdf_of({table_page()});
  // Half the file keeps the header but loses the end, where a PDF has its cross-reference table
  // and trailer.
  const std::string truncated = pdf.substr(0, pdf.size() / 2);
  dir.write("broken.pdf", truncated);
  // All four conversions share one folder, so output left by one of them would also fail the
  // listing check of the next.
  for (const char* id : {"convert.pdf.xlsx", "convert.pdf.docx", "convert.pdf.epub", "convert.pdf.pptx"}) {
    SCOPED_TRACE(id);
    const auto run = run_cli({"run", id, "broken.pdf"}, dir.path());
    EXPECT_EQ(run.exit_code, 1) << output_of(run);
    EXPECT_NE(output_of(run).find("PDF"), std::string::npos) << output_of(run);
    // Nothing may appear next to the input, neither a partial result nor a temporary file.
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"broken.pdf"});
    EXPECT_EQ(read_file(dir / "broken.pdf"), truncated);
  }
}

// Pages holding only grey images of `contents` (PDF page content with text),
// drawn by pdftoppm at 150 dpi.
std::string scanned_pdf(const testing::TempDir& dir, const std::vector<std::string>& contents) {
  // The working files go into the caller's folder and are removed again below, because callers
  // compare that folder's full listing.
  dir.write("words.pdf", pdf_of(contents));
  // The "ok" is printed only if both the cd and the drawing succeed.
  const auto drawn = shell("cd " + quoted(dir.path()) + " && pdftoppm -r 150 -gray words.pdf scan && echo ok");
  EXPECT_TRUE(drawn && drawn->starts_with("ok"));
  // The Pages root is object 2 but needs the list of kids, so an empty entry holds its place until
  // the loop has numbered every page.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // pdftoppm pads page numbers to the width of the last one, so these names fit up to nine
    // pages; from ten on, the first would be scan-01.pgm.
    const fs::path pgm = dir / ("scan-" + std::to_string(i + 1) + ".pgm");
    const std::string image = read_file(pgm);
    fs::remove(pgm);
    std::istringstream header(image);
    std::string magic;
    int width = 0, height = 0, max = 0;
    // A binary PGM starts with a magic word, width, height and maximum value as text. A letter
    // page at 150 dpi is 612 / 72 * 150 = 1275 by 1650 pixels.
    header >> magic >> width >> height >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could eat
    // image data, as a pixel may have the value of a space.
    const std::string pixels = image.substr(static_cast<std::size_t>(header.tellg()) + 1);
    // The next object's number is the list size plus one. Each page takes three in a row, page,
    // content and image, so the pages are objects 3, 6, 9 and so on.
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    // An image is drawn into a unit square; the matrix stretches it over the full 612 by 792 page.
    const std::string draw = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                      std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    // The PGM bytes fit without conversion, being one grey byte per pixel, and no Filter is named
    // because they are stored uncompressed.
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                      std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                      std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
  }
  fs::remove(dir / "words.pdf");
  // This fills the place held for object 2, now that the kids are known.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  return testing::make_pdf_from_objects(objects);
}

// The pages hold images without a text layer, so every number in the workbook must come from
// recognition and needs the warning.
TEST(PdfOfficeCli, ScannedNumbersAreFlagged) {
  const testing::TempDir dir;
  const auto page = [](const std::string& a, const std::string& b) {
    return text_at(72, 700, "Region", 24) + text_at(360, 700, "Amount", 24) + text_at(72, 660, a, 24) +
           text_at(360, 660, b, 24) + text_at(72, 620, "Total", 24) + text_at(360, 620, "9,870", 24);
  };
  dir.write("scan.pdf", scanned_pdf(dir, {page("North", "1,234"), page("South", "5,678")}));
  // These variables tell the program where to find the recognition tool and its language data.
  const std::vector<std::string> tesseract = {"QUORVANTA_TESSERACT=/usr/bin/tesseract",
                                              "QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata"};
  const auto run = run_cli({"run", "convert.pdf.xlsx", "scan.pdf"}, dir.path(), tesseract);
  ASSERT_EQ(run.exit_code, 0) << output_of(run);
  EXPECT_NE(output_of(run).find("Numbers on 2 pages were recognized with OCR; check them"), std::string::npos)
      << output_of(run);
  // The listing is checked before the next run adds a book to the folder.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"scan.pdf", "scan.xlsx"}));

  // The book of recognised text declares the recognition language.
  const auto book = run_cli({"run", "convert.pdf.epub", "scan.pdf"}, dir.path(), tesseract);
  ASSERT_EQ(book.exit_code, 0) << output_of(book);
  const auto opf = shell("unzip -p " + quoted(dir / "scan.epub") + " '*.opf'");
  ASSERT_TRUE(opf.has_value());
  EXPECT_NE(opf->find(">en</dc:language>"), std::string::npos) << *opf;
}

// The notes paragraphs' texts of one slide: every <a:t> run, paragraphs
// on their own lines.
std::string notes_text(const fs::path& pptx, int slide) {
  // Notes parts are numbered from 1, like the slides.
  const auto xml = shell("unzip -p " + quoted(pptx) + " ppt/notesSlides/notesSlide" + std::to_string(slide) + ".xml");
  std::string out;
  // A part that cannot be read gives an empty string, while an existing but empty paragraph gives
  // "\n", so callers can tell the two apart.
  if (!xml) return out;
  std::size_t at = 0;
  while ((at = xml->find("<a:p>", at)) != std::string::npos) {
    const std::size_t end = xml->find("</a:p>", at);
    std::string paragraph;
    std::size_t t = at;
    // The bound at the paragraph's end keeps runs of later paragraphs out of this one.
    while ((t = xml->find("<a:t>", t)) != std::string::npos && t < end) {
      const std::size_t close = xml->find("</a:t>", t);
      // The 5 is the length of "<a:t>". The text is taken as it stands in the XML, so an ampersand
      // comes back as "&amp;".
      paragraph += xml->substr(t + 5, close - t - 5);
      t = close;
    }
    out += paragraph + "\n";
    at = end;
  }
  return out;
}

TEST(PdfOfficeCli, PresentationOfPictureSlides) {
  const testing::TempDir dir;
  // The first page sets an 18 point heading over two 10 point lines, and the second has characters
  // that XML must escape.
  const std::string pdf = pdf_of({text_at(72, 700, "Agenda", 18) + text_at(72, 660, "1. Opening") +
                                      text_at(72, 646, "2. Figures"),
                                  text_at(72, 700, "Middle & <page>"), table_page()});
  dir.write("report.pdf", pdf);
  const auto run = run_cli({"run", "convert.pdf.pptx", "report.pdf"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << output_of(run);
  EXPECT_NE(output_of(run).find("Each page is a picture slide; its text is in the slide notes."), std::string::npos)
      << output_of(run);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"report.pdf", "report.pptx"}));
  const fs::path pptx = dir / "report.pptx";
  // The page text's lines form one paragraph; its heading one of its own.
  EXPECT_EQ(notes_text(pptx, 1), "Agenda\n1. Opening 2. Figures\n") << notes_text(pptx, 1);
  // The entities show that the text was escaped once; a second escaping would give "&amp;amp;".
  EXPECT_EQ(notes_text(pptx, 2), "Middle &amp; &lt;page&gt;\n");
  // The width follows from the page's proportions: 6,858,000 * 612 / 792 is 5,299,363.6, rounded
  // to 5299364.
  const auto presentation = shell("unzip -p " + quoted(pptx) + " ppt/presentation.xml");
  ASSERT_TRUE(presentation.has_value());
  // Letter portrait: 6,858,000 EMU high.
  EXPECT_NE(presentation->find(R"(<p:sldSz cx="5299364" cy="6858000" type="custom"/>)"), std::string::npos)
      << *presentation;

  // LibreOffice Impress reads the three slides back.
  const fs::path out = dir / "impress";
  fs::create_directories(out);
  // The semicolon lets pdfinfo run whatever soffice returns, so the test judges the converted file
  // and not the exit code.
  const auto converted = shell("cd " + quoted(out) + " && timeout 120 soffice -env:UserInstallation=file://" +
                               (dir / "lo").string() + " --headless --convert-to pdf " + quoted(pptx) +
                               " >/dev/null 2>&1; pdfinfo " + quoted(out / "report.pdf") + " | grep '^Pages:'");
  ASSERT_TRUE(converted.has_value());
  EXPECT_NE(converted->find("Pages:"), std::string::npos) << *converted;
  // The page count is matched with a leading space because pdfinfo pads the column.
  EXPECT_NE(converted->find(" 3"), std::string::npos) << *converted;
}

TEST(PdfOfficeCli, PictureOnlyPagesWithoutTextRecognition) {
  const testing::TempDir dir;
  // Each page is a filled rectangle without any text, on a landscape box that the letter-sized
  // helper cannot provide.
  std::vector<std::pair<std::string, std::string>> pages = {
      {"/MediaBox [0 0 842 595]", "0 0 1 rg 100 100 300 200 re f"}, {"/MediaBox [0 0 842 595]", "1 0 0 rg 50 50 80 80 re f"}};
  dir.write("pictures.pdf", testing::make_test_pdf(pages));
  const auto run = run_cli({"run", "convert.pdf.pptx", "pictures.pdf"}, dir.path(), {"QUORVANTA_TESSERACT="});
  ASSERT_EQ(run.exit_code, 0) << output_of(run);
  const fs::path pptx = dir / "pictures.pptx";
  // A lone line break means that the notes part exists with one empty paragraph, so a page without
  // text still gets its notes.
  EXPECT_EQ(notes_text(pptx, 1), "\n");
  EXPECT_EQ(notes_text(pptx, 2), "\n");
  // A landscape page fixes the width at 12,192,000 and derives the height: 12,192,000 * 595 / 842
  // is 8,615,486.9, rounded to 8615487.
  const auto presentation = shell("unzip -p " + quoted(pptx) + " ppt/presentation.xml");
  ASSERT_TRUE(presentation.has_value());
  EXPECT_NE(presentation->find(R"(<p:sldSz cx="12192000" cy="8615487" type="custom"/>)"), std::string::npos)
      << *presentation;
}

TEST(PdfOfficeCli, TwelveSlidesKeepTheirOrder) {
  const testing::TempDir dir;
  std::vector<std::string> pages;
  // Twelve pages bring in two-digit numbers, where sorting by name and counting by page give
  // different orders.
  for (int i = 1; i <= 12; ++i) pages.push_back(text_at(72, 700, "Page number " + std::to_string(i)));
  dir.write("deck.pdf", pdf_of(pages));
  const auto run = run_cli({"run", "convert.pdf.pptx", "deck.pdf"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << output_of(run);
  const fs::path pptx = dir / "deck.pptx";
  // Slide 10 must hold the tenth page, even though its name sorts before that of slide 2.
  EXPECT_EQ(notes_text(pptx, 10), "Page number 10\n");
  EXPECT_EQ(notes_text(pptx, 2), "Page number 2\n");
  const auto listing = shell("zipinfo -1 " + quoted(pptx));
  ASSERT_TRUE(listing.has_value());
  const std::size_t ten = listing->find("ppt/slides/slide10.xml\n");
  const std::size_t two = listing->find("ppt/slides/slide2.xml\n");
  ASSERT_NE(ten, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  // Slide parts are stored in name order, where "slide10" precedes "slide2". The pictures checked
  // next are stored in page order instead, with image2 before image10.
  EXPECT_LT(ten, two);
  EXPECT_LT(listing->find("ppt/media/image2.jpeg"), listing->find("ppt/media/image10.jpeg"));
  const auto methods = shell("zipinfo " + quoted(pptx) + " | grep -c ' stor '");
  ASSERT_TRUE(methods.has_value());
  // The sum is 74 entries stored without compression, of which 4 * 12 + 12 = 60 grow with the
  // number of slides. Adding a part to the package or compressing one changes this count. stoi
  // ignores the line break after grep's number.
  EXPECT_EQ(std::stoi(*methods), 14 + 4 * 12 + 12);
}

}  // namespace
}  // namespace quorvanta
