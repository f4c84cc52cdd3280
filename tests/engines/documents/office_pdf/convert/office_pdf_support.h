// Shared helpers of the Office-to-PDF tests: requests over files in a
// temporary folder, small generated packages and a look at what a
// conversion left in the output folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/detect/zip_writer.h"
#include "engines/documents/office_pdf/office_to_pdf.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::documents::office_pdf::testing {

// Writes the package into the folder and returns a request to convert it. The input is named after
// the format, so "docx" gives in.docx and a second request with the same format and folder uses
// the same name.
inline DocHelperRequest request_for(const quorvanta::testing::TempDir& dir, std::string_view format,
                                    std::string_view package) {
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::OfficeToPdf;
  request.input_format = std::string(format);
  request.input_path = dir.write("in." + std::string(format), package).string();
  // Only a path is formed here; the file is left for the conversion to create.
  request.output_path = (dir / "out.pdf").string();
  // Both limits start at the largest values the helper's constants name, so a test about limits
  // lowers them in the returned request.
  request.input_bytes = core::dochelper::kMaxInputBytes;
  request.output_bytes = core::dochelper::kMaxOutputBytes;
  return request;
}

// Packs the parts in the given order, compressed, and returns the bytes of the archive. Names and
// contents go in as they are, which lets a test pass broken XML on purpose. A write error fails
// the calling test but does not stop it.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/t", "write test package");
  for (const auto& [name, content] : parts) EXPECT_TRUE(writer.add_deflated(name, content));
  // Has to come before the bytes are taken, because finishing writes the zip directory without
  // which the archive cannot be read.
  EXPECT_TRUE(writer.finish());
  return sink.take();
}

// Left open on purpose: a caller appends its Override elements and the closing tag. A part with
// the xml extension and no Override of its own counts as plain application/xml.
inline const std::string kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)";

// Wraps ready-made Relationship elements; the body is inserted without escaping, and an empty one
// gives a valid list without entries.
inline std::string relationships(std::string_view body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         std::string(body) + "</Relationships>";
}

// Takes just the last step of the type, so "worksheet" becomes the full officeDocument
// relationship type. The target is relative to the folder of the part that owns the list: from
// xl/workbook.xml, "worksheets/sheet1.xml" means xl/worksheets/sheet1.xml. Nothing is escaped, so
// a quote in an argument would break the element.
inline std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + std::string(type) +
         "\" Target=\"" + std::string(target) + "\"/>";
}

// A Word document of paragraphs in `font`, with a page break between them
// when `page_breaks`.
inline std::string docx_of(const std::vector<std::string>& paragraphs, std::string_view font = "Calibri",
                           bool page_breaks = false) {
  std::string body;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    body += "<w:p>";
    // The break is a run of its own at the start of each paragraph but the first, so three short
    // paragraphs give two breaks and three pages, with no blank page at either end.
    if (page_breaks && i > 0) body += "<w:r><w:br w:type=\"page\"/></w:r>";
    // The text goes in unescaped, so it must not hold a bare ampersand or less-than sign. The font
    // is set for both the ASCII and the high-ANSI range, so accented Latin letters use it as well.
    body += "<w:r><w:rPr><w:rFonts w:ascii=\"" + std::string(font) + "\" w:hAnsi=\"" + std::string(font) +
            "\"/></w:rPr><w:t>" + paragraphs[i] + "</w:t></w:r></w:p>";
  }
  // The smallest set that makes a Word package: content types, the root relationship and the
  // document. There is no style part, so formatting beyond the font is left to the reader's
  // defaults.
  return zip_of({{"[Content_Types].xml",
                  kContentTypes +
                      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
                 {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "word/document.xml"))},
                 {"word/document.xml",
                  R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                      body + "</w:body></w:document>"}});
}

// A workbook of `sheets` sheets, each holding `rows` rows of an inline text
// ("Rev<sheet>r<row>", short enough for the default column width) and a
// number.
inline std::string xlsx_of(int sheets, int rows, std::string_view label = "Rev") {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string overrides, sheet_list, workbook_rels;
  // Counts from 1 because the number serves as sheet name, sheet id, file name and relationship id
  // at once. The ids in the sheet list and in the workbook's relationships have to match, or a
  // sheet could not be found.
  for (int s = 1; s <= sheets; ++s) {
    const std::string n = std::to_string(s);
    overrides += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    sheet_list += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    workbook_rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
  }
  parts.emplace_back("[Content_Types].xml",
                     kContentTypes +
                         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)" +
                         overrides + "</Types>");
  // This rId1 does not clash with the rId1 of the first sheet, as ids are unique only within one
  // relationship part.
  parts.emplace_back("_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml")));
  parts.emplace_back(
      "xl/workbook.xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
          sheet_list + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", relationships(workbook_rels));
  for (int s = 1; s <= sheets; ++s) {
    std::string data;
    for (int r = 1; r <= rows; ++r) {
      const std::string row = std::to_string(r);
      // Sheet 2, row 3 holds the text "Rev2r3" in column A and 2003 in column B. The numbers
      // differ across the workbook up to 1000 rows; row 1001 of sheet 1 would give 2001, the same
      // as row 1 of sheet 2. Inline strings spare the package a shared string part.
      data += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"inlineStr\"><is><t>" + std::string(label) +
              std::to_string(s) + "r" + row + "</t></is></c><c r=\"B" + row + "\"><v>" + std::to_string(s * 1000 + r) +
              "</v></c></row>";
    }
    parts.emplace_back(
        "xl/worksheets/sheet" + std::to_string(s) + ".xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
            data + "</sheetData></worksheet>");
  }
  return zip_of(parts);
}

// A presentation of one text box per slide; `show` is each slide's show
// attribute (empty for none) and `extra` adds parts as they are.
inline std::string pptx_of(const std::vector<std::string>& texts, const std::vector<std::string>& show = {},
                           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string overrides, ids, rels;
  for (std::size_t i = 1; i <= texts.size(); ++i) {
    const std::string n = std::to_string(i);
    overrides += "<Override PartName=\"/ppt/slides/slide" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    // Slide ids start at 255 + 1 = 256, the lowest value the format allows, and have nothing to do
    // with the relationship id beside them.
    ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + n + "\"/>";
    rels += relationship("rId" + n, "slide", "slides/slide" + n + ".xml");
  }
  parts.emplace_back("[Content_Types].xml",
                     kContentTypes +
                         R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)" +
                         overrides + "</Types>");
  parts.emplace_back("_rels/.rels", relationships(relationship("rId1", "officeDocument", "ppt/presentation.xml")));
  parts.emplace_back(
      "ppt/presentation.xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst>)" +
          ids + R"(</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)");
  parts.emplace_back("ppt/_rels/presentation.xml.rels", relationships(rels));
  for (std::size_t i = 1; i <= texts.size(); ++i) {
    // The list may be shorter than the texts; the length is tested first, so the index stays in
    // range and the remaining slides get no attribute. An entry of "0" yields show="0", which
    // hides the slide.
    const std::string attribute = i <= show.size() && !show[i - 1].empty() ? " show=\"" + show[i - 1] + "\"" : "";
    parts.emplace_back(
        "ppt/slides/slide" + std::to_string(i) + ".xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")" +
            attribute +
            R"(><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8000000" cy="1000000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US" sz="2800"><a:latin typeface="Calibri"/></a:rPr><a:t>)" +
            texts[i - 1] + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>");
  }
  // Added after the content types and relationships were built, so an extra part gets no Override
  // and nothing points to it unless the extras bring that along.
  for (const auto& part : extra) parts.push_back(part);
  return zip_of(parts);
}

// The names in `folder` that start with the fonts-folder prefix.
inline std::vector<std::string> fonts_folders_in(const std::filesystem::path& folder) {
  // Looks at the names directly in the folder, without descending, and counts files as well as
  // folders. The order of a directory listing is unspecified, so a test expecting several names
  // should not rely on it. A folder that does not exist makes the iterator throw.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kFontsFolderPrefix)) found.push_back(name);
  }
  return found;
}

}  // namespace quorvanta::documents::office_pdf::testing
