// Sheets to PDF through the built quorvanta and the real document helper,
// read back with poppler's pdftotext and beside LibreOffice's own reading:
// CSV and TSV cells printed as our reader reads them, workbooks of many
// sheets within the helper's address-space cap, and LibreOffice's failures
// in sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/detect/zip_writer.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using testing::shell;

// Each test writes a sheet file into a temporary directory, runs the built quorvanta on it and
// judges the result by what outside programs read back. The row helpers turn the text of pdftotext
// or of LibreOffice's CSV into vectors of fields, so a whole table compares with one equality. A
// read-back command that gives no value counts as empty text and so shows up as a mismatch.
// Conversions to PDF receive kHelper as an extra argument, while the XLSX conversion runs without
// it. Tests skip when a program they need is not installed.
const std::string kHelper = std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY;

// The path that `command -v` prints is thrown away, so the only output is the echoed y, and it
// comes only when the program was found. A shell call without a value compares as empty text and
// counts as not found.
bool have(const char* program) {
  return shell(std::string("command -v ") + program + " >/dev/null 2>&1 && echo y").value_or("") ==
         "y\n";
}

// A newline ends a line rather than starting another, so "a\n\nb\n" gives "a", "" and "b" with no
// empty line after them. Empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lands one past the
    // size and the loop stops.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The rows pdftotext's layout gives: each line's fields parted by runs of two
// or more spaces; blank lines and the page's header and footer left out.
std::vector<std::vector<std::string>> printed_rows(const fs::path& pdf, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  for (std::string line : lines_of(shell("pdftotext -layout " + quoted(pdf) + " -").value_or(""))) {
    // pdftotext ends a page with a form feed, which lands at the front of the next page's first
    // line. Left in, it would keep a repeated header from matching the name below.
    std::erase(line, '\f');
    std::vector<std::string> fields;
    std::size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos) {
      // Only two spaces in a row part fields, so "when    Thursday, January 1, 2015" gives two
      // fields and the single spaces inside the date stay.
      std::size_t end = line.find("  ", at);
      if (end == std::string::npos) end = line.size();
      // A field cut at a double space already ends in another character; the trim below matters
      // for a lone space at the end of the line.
      std::string field = line.substr(at, end - at);
      while (!field.empty() && field.back() == ' ') field.pop_back();
      fields.push_back(field);
      // The search skips the whole run of spaces, however long, and gives npos when nothing else
      // is on the line, which ends the loop.
      at = line.find_first_not_of(' ', end);
    }
    // The header is dropped only when it is the line's sole field, so a cell with the same text
    // beside another cell is kept. A row whose first cell starts with "Page " would be lost, so
    // test cells must not start that way.
    if (fields.empty() || fields == std::vector<std::string>{header} ||
        fields[0].starts_with("Page "))
      continue;
    rows.push_back(std::move(fields));
  }
  return rows;
}

// LibreOffice's reading of a workbook's first sheet, through its own CSV
// writer (fields that need it quoted, quotes doubled).
std::vector<std::vector<std::string>> libreoffice_rows(const fs::path& workbook,
                                                       const fs::path& profile) {
  // LibreOffice names its output after the workbook's stem, so d.xlsx becomes d.csv. A directory
  // of its own keeps that from overwriting the d.csv the test started from.
  const fs::path out = workbook.parent_path() / "lo-rows";
  fs::create_directories(out);
  // A profile directory of the test's own keeps this run apart from the user's settings and from a
  // LibreOffice that is already open.
  shell("soffice -env:UserInstallation=file://" + profile.string() +
        " --headless --convert-to csv --outdir " + quoted(out) + " " + quoted(workbook) +
        " >/dev/null 2>&1");
  std::vector<std::vector<std::string>> rows;
  // The text is split into lines before quotes are looked at, so this reader suits only cells
  // without line breaks.
  for (const std::string& line :
       lines_of(testing::read_file(out / (workbook.stem().string() + ".csv")))) {
    // One empty field stands ready from the start, because n commas part n + 1 fields.
    std::vector<std::string> fields(1);
    bool quoted_field = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // This must come before the plain quote case. Inside a quoted field two quotes stand for
      // one: for `"say ""x"""` the field becomes `say "x"`, and the final lone quote closes it.
      // Tested the other way round, each pair would toggle twice and the quote would vanish.
      if (quoted_field && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted_field = !quoted_field;
      } else if (c == ',' && !quoted_field) {
        fields.emplace_back();
      } else {
        fields.back().push_back(c);
      }
    }
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    // Trailing empty fields are gone by now, so "a,," leaves one field and a line of commas alone
    // leaves no row.
    if (!fields.empty()) rows.push_back(std::move(fields));
  }
  return rows;
}

// Works for ASCII only, where the UTF-16 unit is the character's byte followed by a zero high
// byte: "a" becomes FF FE 61 00.
std::string utf16le_with_mark(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(SheetPdfTools, DelimitedCellsPrintAsOurReaderReadsThem) {
  for (const char* tool : {"pdftotext", "soffice"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // Texts LibreOffice's own import turns into dates and numbers, and formulas
  // it evaluates (a web one among them).
  const std::vector<std::vector<std::string>> cells = {
      {"label", "value"},
      {"month", "Jan-15"},
      {"day", "1/1"},
      {"long", "January-15"},
      {"when", "Thursday, January 1, 2015"},
      {"zip", "00501"},
      {"formula", "=1+2"},
      {"web", "=WEBSERVICE(\"http://127.0.0.1:18763/x.png\")"},
  };
  // Only the comma form quotes its fields. `Thursday, January 1, 2015` is wrapped in quotes for
  // its commas, and the web formula is wrapped with its inner quotes doubled. In the tab form both
  // go out as they stand, so a cell added to the table must not hold a tab.
  const auto joined = [&](char delimiter) {
    std::string text;
    for (const auto& row : cells) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) text.push_back(delimiter);
        std::string field = row[i];
        if (delimiter == ',' &&
            (field.find('"') != std::string::npos || field.find(',') != std::string::npos)) {
          std::string quoted_field = "\"";
          for (const char c : field) {
            if (c == '"') quoted_field.push_back('"');
            quoted_field.push_back(c);
          }
          field = quoted_field + "\"";
        }
        text += field;
      }
      text.push_back('\n');
    }
    return text;
  };
  struct Case {
    const char* file;
    std::string bytes;
  };
  const Case cases[] = {
      {"d.csv", joined(',')},
      {"d.tsv", joined('\t')},
      {"utf16.csv", utf16le_with_mark(joined(','))},
      // A stem with a dot of its own: the page still names the file.
      {"monthly.report.csv", joined(',')},
  };
  // Shared by the cases, so LibreOffice need not set up a new profile for each one.
  const testing::TempDir profile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh directory for each case, since d.csv and d.tsv would both write d.pdf and d.xlsx.
    const testing::TempDir dir;
    dir.write(c.file, c.bytes);
    const auto run = run_cli({"convert", c.file, "--to", "pdf"}, dir.path(), {kHelper});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // stem() takes off the last extension only, so monthly.report.csv is expected as
    // monthly.report.pdf.
    const std::string stem = fs::path(c.file).stem().string();
    const fs::path pdf = dir / (stem + ".pdf");
    // Cells compare as text, so 00501 must keep its zeros and =1+2 must not turn into 3.
    EXPECT_EQ(printed_rows(pdf, stem), cells);
    // The header names the file; the working copy's name is nowhere.
    const std::string text = shell("pdftotext " + quoted(pdf) + " -").value_or("");
    EXPECT_EQ(lines_of(text).front(), stem) << text;
    EXPECT_EQ(text.find("input"), std::string::npos) << text;
    // Our XLSX of the same file, as LibreOffice reads it, holds the same texts.
    const auto xlsx = run_cli({"convert", c.file, "--to", "xlsx"}, dir.path());
    ASSERT_EQ(xlsx.exit_code, 0) << xlsx.out << xlsx.err;
    EXPECT_EQ(libreoffice_rows(dir / (stem + ".xlsx"), profile.path()), cells);
  }
  // A text wider than the page wraps within its cell, every word printed.
  std::string words;
  for (int i = 0; i < 60; ++i) words += (i > 0 ? " word" : "word") + std::to_string(i);
  const testing::TempDir dir;
  dir.write("notes.csv", "note,after\n\"" + words + "\",end\n");
  const auto run = run_cli({"convert", "notes.csv", "--to", "pdf"}, dir.path(), {kHelper});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string text = shell("pdftotext " + quoted(dir / "notes.pdf") + " -").value_or("");
  // Each search starts where the last match ended, so the words must appear in order and none
  // counts twice. Looking for single words lets the line breaks of the wrapped cell fall anywhere.
  std::size_t at = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string word = "word" + std::to_string(i);
    at = text.find(word, at);
    ASSERT_NE(at, std::string::npos) << word << " in " << text;
    at += word.size();
  }
  EXPECT_NE(text.find("end"), std::string::npos) << text;
}

// A workbook of `count` sheets, each holding "Sheet number N" in A1.
std::string many_sheet_xlsx(int count) {
  // A sheet is named in three index parts: its content type, its entry in the workbook and the
  // relationship that joins them. Sheet 3 is S3 with rId3, which leads to worksheets/sheet3.xml,
  // taken relative to xl/. The three strings grow with the loop and are written after it, when
  // they are complete.
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  std::string book =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "many.xlsx", "write test workbook");
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    types +=
        R"(<Override PartName="/xl/worksheets/sheet)" + n +
        R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    book += R"(<sheet name="S)" + n + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
    rels +=
        R"(<Relationship Id="rId)" + n +
        R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
        n + R"(.xml"/>)";
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros return without a value,
    // which a function returning a string does not allow. The cell text is inline, so the workbook
    // needs no shared strings part.
    EXPECT_TRUE(
        writer
            .add_stored(
                "xl/worksheets/sheet" + n + ".xml",
                R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Sheet number )" +
                    n + "</t></is></c></row></sheetData></worksheet>")
            .has_value());
  }
  EXPECT_TRUE(writer.add_stored("[Content_Types].xml", types + "</Types>").has_value());
  EXPECT_TRUE(
      writer
          .add_stored(
              "_rels/.rels",
              R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
              R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)")
          .has_value());
  EXPECT_TRUE(writer.add_stored("xl/workbook.xml", book + "</sheets></workbook>").has_value());
  EXPECT_TRUE(
      writer.add_stored("xl/_rels/workbook.xml.rels", rels + "</Relationships>").has_value());
  // The archive must be finished before its bytes are taken, because a ZIP file's central
  // directory comes after its entries.
  EXPECT_TRUE(writer.finish().has_value());
  return sink.take();
}

// LibreOffice reads a workbook's sheets on a thread per core. Under the
// helper's address-space cap that used to crash it, or leave it waiting
// forever, on a machine with many cores, while a plain run converted it.
TEST(SheetPdfTools, WorkbooksOfManySheetsConvertInEverySheetFormat) {
  for (const char* tool : {"pdftotext", "soffice"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  constexpr int kSheets = 24;
  const testing::TempDir dir;
  const testing::TempDir profile;
  const testing::TempDir made;
  dir.write("many.xlsx", many_sheet_xlsx(kSheets));
  // LibreOffice makes the ODS and XLS from the same XLSX, so the three files hold the same sheets
  // and one set of expected texts serves them all.
  for (const char* format : {"ods", "xls"}) {
    shell("soffice -env:UserInstallation=file://" + profile.path().string() +
          " --headless --convert-to " + format + " --outdir " + quoted(made.path()) + " " +
          quoted(dir / "many.xlsx") + " >/dev/null 2>&1");
    const fs::path file = made / (std::string("many.") + format);
    ASSERT_TRUE(fs::exists(file)) << "LibreOffice did not write " << file;
    // The copies get different stems, so their PDFs, many-ods.pdf and many-xls.pdf, do not
    // overwrite many.pdf or each other.
    fs::copy_file(file, dir / ("many-" + std::string(format) + "." + format));
  }
  for (const char* file : {"many.xlsx", "many-ods.ods", "many-xls.xls"}) {
    SCOPED_TRACE(file);
    const auto run = run_cli({"convert", file, "--to", "pdf"}, dir.path(), {kHelper});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path pdf = dir / (fs::path(file).stem().string() + ".pdf");
    const std::string text = shell("pdftotext " + quoted(pdf) + " -").value_or("");
    for (int i = 1; i <= kSheets; ++i) {
      // The newline closes the number; without it "Sheet number 1" would also be found in "Sheet
      // number 10".
      EXPECT_NE(text.find("Sheet number " + std::to_string(i) + "\n"), std::string::npos)
          << i << " in " << text;
    }
  }
}

TEST(SheetPdfTools, WhatLibreOfficeCannotReadIsRefusedInASentence) {
  if (!have("soffice")) GTEST_SKIP() << "soffice is not installed";
  // An ODS whose content ends in broken markup: intake takes it, LibreOffice
  // cannot load it.
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "broken.ods", "write test workbook");
  // OpenDocument wants the mimetype entry first in the archive and uncompressed, so it is added
  // before the others.
  ASSERT_TRUE(
      writer.add_stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet").has_value());
  ASSERT_TRUE(
      writer
          .add_stored(
              "META-INF/manifest.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
              R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
              R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)")
          .has_value());
  // The damage is the single stray `<` just before the closing document tag; the table ahead of it
  // is well formed.
  ASSERT_TRUE(
      writer
          .add_stored(
              "content.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
              R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
              R"(<office:body><office:spreadsheet><table:table table:name="A"><table:table-row><table:table-cell><text:p>x</text:p>)"
              R"(</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body><</office:document-content>)")
          .has_value());
  ASSERT_TRUE(writer.finish().has_value());
  const testing::TempDir dir;
  // The bytes are kept so that the end of the test can show the refused source was left unchanged.
  const std::string bytes = sink.take();
  dir.write("broken.ods", bytes);
  const auto run = run_cli({"convert", "broken.ods", "--to", "pdf"}, dir.path(), {kHelper});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::string said = run.out + run.err;
  EXPECT_NE(said.find("LibreOffice could not open the document, which may be damaged or protected "
                      "by a password; try "
                      "opening it in LibreOffice and saving a new copy."),
            std::string::npos)
      << said;
  // The user should see the sentence alone, so neither output stream may carry wording from the
  // layers beneath it.
  for (const char* internal :
       {"Error:", "source file", "could not be read (", "subprocess", "status", "signal"}) {
    EXPECT_EQ(said.find(internal), std::string::npos) << internal << " in " << said;
  }
  EXPECT_EQ(testing::read_file(dir / "broken.ods"), bytes);
}

}  // namespace
}  // namespace quorvanta
