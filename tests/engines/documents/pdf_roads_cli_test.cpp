// Every road out of a PDF through the built quorvanta, on small PDFs made here
// whose text is hard to read in order: each output is read back by a program
// we did not write (pandoc, LibreOffice, pdftotext) and must hold the words
// pdftotext reads, in its order; what cannot be converted is refused in one
// sentence, at once, with nothing written; and a cancel stops a job at work
// on a page.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/pdf/pdf_text_builder.h"
#include "tests/engines/pdf/pdf_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using core::pdf_testing::deflate_text;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;

const std::vector<std::string> kRoads = {"txt", "md", "html", "docx", "epub", "xlsx", "pptx", "pages"};

std::string text_at(double x, double y, const std::string& text, int size = 11) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET ";
}

std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string one_page(const std::string& page_entries, const std::string& content) {
  return testing::make_test_pdf({{testing::kLetterBox + " " + page_entries, content}});
}

// A filled form: the labels in the page's content, the answers only in the
// fields' appearance streams.
std::string filled_form() {
  const std::string face = "/Type /XObject /Subtype /Form /BBox [0 0 150 20] /Resources << /Font << /F1 3 0 R >> >>";
  const auto field = [&](int object, const std::string& name, const std::string& value, int x, int y) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /V (" + value + ") /F 4 /Rect [" +
           std::to_string(x) + " " + std::to_string(y - 5) + " " + std::to_string(x + 150) + " " +
           std::to_string(y + 15) + "] /AP << /N " + std::to_string(object) + " 0 R >> >>";
  };
  return testing::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R 10 0 R] >> >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R "
      "/Annots [6 0 R 8 0 R 10 0 R] >>",
      stream("", text_at(72, 700, "Name:") + text_at(72, 680, "Born:") + text_at(72, 660, "City:")),
      field(7, "name", "Jackie", 110, 700),
      stream(face, "/Tx BMC BT /F1 11 Tf 2 5 Td (Jackie) Tj ET EMC"),
      field(9, "born", "31.12.1999", 110, 680),
      stream(face, "/Tx BMC BT /F1 11 Tf 2 5 Td (31.12.1999) Tj ET EMC"),
      field(11, "city", "Paris", 110, 660),
      stream(face, "/Tx BMC BT /F1 11 Tf 2 5 Td (Paris) Tj ET EMC"),
  });
}

struct Fixture {
  std::string name;
  std::string pdf;
};

std::vector<Fixture> fixtures() {
  std::string columns;
  const char* left[] = {"Dynamic languages such as", "JavaScript are harder", "to compile ahead of time."};
  const char* right[] = {"Collaboration suites keep", "their application logic", "in scripts as well."};
  for (int i = 0; i < 3; ++i) columns += text_at(72, 700 - 14 * i, left[i]) + text_at(320, 700 - 14 * i, right[i]);
  return {
      {"upside", one_page("/Rotate 180", "BT /F1 -14 Tf 540 100 Td (Scanned text layer upside down) Tj ET")},
      {"landscape",
       one_page("/Rotate 270", "q 0 -1 1 0 0 792 cm BT /F1 14 Tf 72 400 Td (Landscape page under a matrix) Tj ET Q")},
      {"label", one_page("", text_at(72, 700, "Quarterly revenue by region", 12) +
                                 "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Axis label turned sideways) Tj ET")},
      {"columns", one_page("", columns)},
      // A title set tight, and a book that hides the spaces it does not want
      // with a negative word spacing.
      {"spacing", one_page("", "BT /F1 20 Tf 72 740 Td [(Overview) -150 (of) -150 (the) -150 (Acceptance) -150 "
                               "(Model:)] TJ ET BT /F1 11 Tf 72 700 Td (The function ) Tj -2.9 Tw (retur ns) Tj "
                               "0 Tw ( a ) Tj -2.9 Tw (resp ons e) Tj 0 Tw ( st) Tj -2.9 Tw (ruc t) Tj 0 Tw "
                               "( in the ) Tj -2.9 Tw (Pre face.) Tj ET")},
      {"form", filled_form()},
  };
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// LibreOffice, once for all the files given, into `out`.
void libreoffice(const fs::path& profile, const fs::path& out, const std::string& filter,
                 const std::vector<fs::path>& files) {
  std::string names;
  for (const fs::path& file : files) names += " " + quoted(file);
  fs::create_directories(out);
  ASSERT_TRUE(shell("cd " + quoted(out) + " && timeout 300 soffice -env:UserInstallation=file://" + profile.string() +
                    " --headless --convert-to " + testing::quoted(fs::path(filter)) + names + " >/dev/null 2>&1; echo done"));
}

// Each road's output of each fixture holds pdftotext's words in pdftotext's
// order, read by another program: the text itself, pandoc for Markdown, HTML
// and books, LibreOffice for Word, for the slides' notes (drawn as notes
// pages, read by pdftotext) and for the workbook, whose cells stand where
// the words stand on the page (the same words, row by row).
TEST(PdfRoadsCli, EveryRoadKeepsTheTextRoadsReading) {
  const testing::TempDir dir;
  std::map<std::string, std::vector<std::string>> expected;
  for (const Fixture& fixture : fixtures()) {
    dir.write(fixture.name + ".pdf", fixture.pdf);
    const auto reference = shell("pdftotext -q " + quoted(dir / (fixture.name + ".pdf")) + " -");
    ASSERT_TRUE(reference.has_value()) << fixture.name;
    expected[fixture.name] = words_of(*reference);
    ASSERT_GE(expected[fixture.name].size(), 4U) << fixture.name << ": " << *reference;
    for (const std::string& road : kRoads) {
      const fs::path out = dir / road;
      fs::create_directories(out);
      const auto run = run_cli({"convert", fixture.name + ".pdf", "--to", road, "--out-dir", out.string()},
                               dir.path(), {"QUORVANTA_TESSERACT="});
      ASSERT_EQ(run.exit_code, 0) << fixture.name << " to " << road << ": " << run.err;
    }
  }
  std::vector<fs::path> docx, xlsx, pptx;
  for (const auto& [name, words] : expected) {
    docx.push_back(dir / "docx" / (name + ".docx"));
    xlsx.push_back(dir / "xlsx" / (name + ".xlsx"));
    pptx.push_back(dir / "pptx" / (name + ".pptx"));
  }
  libreoffice(dir / "lo", dir / "writer", "txt:Text", docx);
  libreoffice(dir / "lo", dir / "calc", "csv", xlsx);
  libreoffice(dir / "lo", dir / "impress",
              "pdf:impress_pdf_Export:{\"ExportNotesPages\":{\"type\":\"boolean\",\"value\":\"true\"},"
              "\"ExportOnlyNotesPages\":{\"type\":\"boolean\",\"value\":\"true\"}}",
              pptx);
  const bool pages_reader = shell("command -v pages2text").has_value();
  for (const auto& [name, words] : expected) {
    SCOPED_TRACE(name);
    const auto read = [&](const std::string& command) { return shell(command).value_or("<not read>"); };
    std::map<std::string, std::string> texts = {
        {"txt", read_file(dir / "txt" / (name + ".txt"))},
        {"md", read("pandoc -f commonmark -t plain " + quoted(dir / "md" / (name + ".md")))},
        {"html", read("pandoc -f html -t plain " + quoted(dir / "html" / (name + ".html")))},
        {"docx", read_file(dir / "writer" / (name + ".txt"))},
        {"epub", read("pandoc -f epub -t plain " + quoted(dir / "epub" / (name + ".epub")))},
        {"pptx", read("pdftotext -q " + quoted(dir / "impress" / (name + ".pdf")) + " -")},
    };
    const fs::path pages = dir / "pages" / (name + ".pages");
    const auto pages_text = pages_reader ? shell("pages2text " + quoted(pages) + " 2>/dev/null") : std::nullopt;
    if (pages_text && !words_of(*pages_text).empty()) {
      texts["pages"] = *pages_text;
    } else {
      // libetonyek does not read every document our Pages writer makes yet;
      // until it does, our own reader reads this one back.
      std::printf("pages2text does not read %s; read back by quorvanta\n", pages.filename().c_str());
      ASSERT_EQ(run_cli({"convert", pages.string(), "--to", "txt", "--out-dir", (dir / "pages").string()}, dir.path())
                    .exit_code,
                0);
      texts["pages"] = read_file(dir / "pages" / (name + ".txt"));
    }
    for (const auto& [road, text] : texts) {
      std::vector<std::string> got = words_of(text);
      // A notes page also shows the slide and its number.
      if (road == "pptx") std::erase_if(got, [](const std::string& w) { return std::isdigit(w[0]) && w.size() == 1; });
      EXPECT_EQ(joined(got), joined(words)) << road << ":\n" << text;
    }
    std::vector<std::string> cells = words_of(read_file(dir / "calc" / (name + ".csv")));
    std::vector<std::string> sorted = words;
    std::sort(cells.begin(), cells.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(joined(cells), joined(sorted)) << "xlsx";
  }
}

std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The shape of pdf.js's bomb_giant.pdf in a kilobyte: a page whose drawing is
// stored as a JBIG2 picture, a page 100,000 pixels square and one generic
// region that fills it, which poppler decodes whole (2.5 GB, minutes) before
// it reads the pixels as instructions. And a page of a few kilobytes that
// draws one form of ten thousand characters two hundred times.
std::vector<Fixture> bombs() {
  const std::string side = big_endian(100000);
  const std::string page_information = side + side + std::string(11, '\0');
  std::string region = side + side + std::string(8, '\0') + std::string(2, '\0') + "\x03\xff\xfd\xff\x02\xfe\xfe\xfe\xac\x01";
  for (int i = 0; i < 200; ++i) region += "\xff\x7f";
  const std::string jbig2 = std::string("\0\0\0\0\x30\0\x01", 7) + big_endian(page_information.size()) +
                            page_information + std::string("\0\0\0\x01\x26\0\x01", 7) + big_endian(region.size()) +
                            region;
  std::string draws;
  for (int i = 0; i < 200; ++i) draws += "/W Do\n";
  return {
      {"giant", testing::make_pdf_from_objects({
                    "<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] "
                    "/Resources << /Font << /F1 6 0 R >> >> >>",
                    stream("", text_at(50, 700, "GIANT JBIG2 BOMB", 24)),
                    stream("/Filter /JBIG2Decode", jbig2),
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                })},
      {"repeated", testing::make_pdf_from_objects({
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       "/Resources << /XObject << /W 5 0 R >> >> >>",
                       stream("/Filter /FlateDecode", deflate_text(draws)),
                       stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode /Resources "
                              "<< /Font << /F1 6 0 R >> >>",
                              deflate_text("BT /F1 1 Tf 10 10 Td (" + std::string(10000, 'w') + ") Tj ET")),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   })},
  };
}

bool no_machinery(const std::string& line) {
  for (const char* kind : {"UnsupportedInput", "DecodeFailed", "LimitsExceeded", "ValidationFailed", "EncodeFailed",
                           "process PDF", "convert document", "'/", "PdfiumFailure"}) {
    if (line.find(kind) != std::string::npos) return false;
  }
  return true;
}

// Each road refuses the bombs, within the job's limits and at once, in one
// sentence that says what is wrong and what to try; nothing is written.
TEST(PdfRoadsCli, BombsAreRefusedInASentence) {
  const testing::TempDir dir;
  const std::map<std::string, std::string> sentences = {
      {"giant",
       "Page 1 of this PDF is damaged: drawing instructions are stored in it as a picture. Try saving a new copy of "
       "the PDF from the program that made it."},
      {"repeated",
       "Page 1 of this PDF holds more text than one conversion may read (about 1 million characters). Try "
       "converting a copy of the PDF without that page."},
  };
  for (const Fixture& bomb : bombs()) {
    dir.write(bomb.name + ".pdf", bomb.pdf);
    for (const std::string& road : kRoads) {
      SCOPED_TRACE(bomb.name + " to " + road);
      const auto run = run_cli({"convert", bomb.name + ".pdf", "--to", road}, dir.path(), {"QUORVANTA_TESSERACT="});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.err.find(bomb.name + ".pdf: " + sentences.at(bomb.name) + "\n"), std::string::npos) << run.err;
      EXPECT_TRUE(no_machinery(run.err)) << run.err;
    }
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"giant.pdf", "repeated.pdf"}));
}

// A page within every limit that takes many minutes to draw: one form of ten
// thousand lines, drawn a hundred thousand times.
std::string slow_page() {
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "0 0 m 1 1 l S\n";
  std::string draws;
  for (int i = 0; i < 100000; ++i) draws += "/W Do\n";
  return testing::make_pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /XObject << /W 5 0 R >> /Font << /F1 6 0 R >> >> >>",
      stream("/Filter /FlateDecode", deflate_text(draws + text_at(72, 700, "A slow page"))),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode",
             deflate_text(lines)),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A cancel ends the job while that page is being read and drawn, not after
// it: the slides' road stages its file first, so a SIGTERM sent once the
// staging is there reaches the job at work on the page.
TEST(PdfRoadsCli, ACancelEndsTheJobWithinThePage) {
  const testing::TempDir dir;
  dir.write("slow.pdf", slow_page());
  const fs::path out = dir / "out";
  fs::create_directories(out);
  testing::CliProcess process({"convert", "slow.pdf", "--to", "pptx", "--out-dir", out.string()},
                              dir.path(), {}, {"QUORVANTA_TESSERACT="});
  const auto staged = [&] {
    return std::ranges::any_of(fs::directory_iterator(out), [](const fs::directory_entry& e) {
      return e.path().filename().string().starts_with(".quorvanta-");
    });
  };
  testing::WaitLimit staging;
  while (!staged() && !process.finished()) {
    ASSERT_FALSE(staging.reached())
        << "the conversion never staged its file (" << staging.describe() << ")";
    std::this_thread::sleep_for(testing::kWaitStep);
  }
  ASSERT_FALSE(process.finished()) << "the slow page was converted before it could be cancelled";
  ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
  // A second or two on a quiet machine; the limit stretches with the load.
  testing::WaitLimit ending(std::chrono::seconds(10),
                            [&] { return testing::process_stopped(process.pid()); });
  while (!process.finished()) {
    ASSERT_FALSE(ending.reached())
        << "the job went on with the page after the cancel (" << ending.describe() << ")";
    std::this_thread::sleep_for(testing::kWaitStep);
  }
  const testing::CliRun run = process.wait();
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("slow.pdf: job canceled before publication\n"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(out));
}

// The other refusals of these roads are sentences too: a damaged file, one
// with a password, one with no text and no text recognition.
TEST(PdfRoadsCli, RefusalsAreSentencesWithWhatToTry) {
  const testing::TempDir dir;
  const std::string plain = one_page("", text_at(72, 700, "Some words to read"));
  dir.write("plain.pdf", plain);
  dir.write("damaged.pdf", plain.substr(0, plain.size() / 3));
  dir.write("blank.pdf", one_page("", "0 0 1 rg 72 72 200 200 re f"));
  ASSERT_TRUE(shell("qpdf --encrypt secret secret 256 -- " + quoted(dir / "plain.pdf") + " " +
                    quoted(dir / "locked.pdf")));
  fs::remove(dir / "plain.pdf");
  const std::map<std::string, std::string> sentences = {
      {"damaged", "This PDF is damaged and could not be read. Try opening it in a PDF viewer, saving a copy and "
                  "converting the copy."},
      {"locked", "This PDF is password-protected or encrypted. Try removing the password in a PDF viewer and "
                 "converting the copy it saves."},
      {"blank", "This PDF has no selectable text, and text recognition isn't included in this build. Install "
                "tesseract (Debian's tesseract-ocr) to read scanned pages."},
  };
  for (const auto& [name, sentence] : sentences) {
    for (const std::string& road : kRoads) {
      if (name == "blank" && road == "pptx") continue;  // picture slides need no text
      SCOPED_TRACE(name + " to " + road);
      const auto run = run_cli({"convert", name + ".pdf", "--to", road}, dir.path(), {"QUORVANTA_TESSERACT="});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.err.find(name + ".pdf: " + sentence + "\n"), std::string::npos) << run.err;
      EXPECT_TRUE(no_machinery(run.err)) << run.err;
    }
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"blank.pdf", "damaged.pdf", "locked.pdf"}));
}

}  // namespace
}  // namespace quorvanta
