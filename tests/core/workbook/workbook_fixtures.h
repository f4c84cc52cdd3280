// Small XLSX and ODS packages put together from their parts, for the
// workbook tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/detect/zip_writer.h"

namespace quorvanta::core::sheet::test_support {

// Packs the members in the order given and returns the archive's bytes. Any failure gives an empty
// string, which can't be mistaken for a package, so a test that gets one should look here first.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  MemoryZipSink sink;
  ZipWriter writer(sink, "fixture.zip", "write fixture");
  for (const auto& [name, data] : members) {
    if (!writer.add_stored(name, data)) return {};
  }
  // A ZIP ends with its central directory, so the writer has to finish before the bytes are taken
  // from the sink.
  if (!writer.finish()) return {};
  return sink.take();
}

// One worksheet; its position in the list decides its number, its relationship id and its part
// name.
struct XlsxSheet {
  std::string name;
  std::string sheet_data;  // the children of <sheetData>
};

// What the workbook part holds besides its sheets: the properties element
// (replacing the one `date1904` chooses, when given) and what follows
// <sheets>.
struct WorkbookExtras {
  // When this isn't empty it is inserted as it stands and the date1904 flag has no effect, so a
  // caller who wants both must write the attribute here.
  std::string properties;
  std::string after_sheets;
};

// The members of an XLSX package; `shared` holds <si> items,
// `number_formats` <numFmt> elements and `cell_formats` the <xf> elements of
// cellXfs.
inline std::vector<std::pair<std::string, std::string>> xlsx_members(
    const std::vector<XlsxSheet>& sheets, const std::string& shared = "", const std::string& number_formats = "",
    const std::string& cell_formats = "<xf numFmtId=\"0\"/>", bool date1904 = false,
    const WorkbookExtras& extras = {}) {
  // The workbook and its relationships are built side by side, because each sheet element is tied
  // to its part only through an id that both texts must spell alike.
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (!extras.properties.empty()) {
    book += extras.properties;
  } else {
    // Without the attribute a workbook counts its dates from the 1900 system; with it, from 1904.
    book += date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
  }
  book += "<sheets>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<std::pair<std::string, std::string>> members;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Numbers start at 1, so the first sheet has sheetId 1, relationship rId1 and the part
    // xl/worksheets/sheet1.xml.
    const std::string n = std::to_string(i + 1);
    // The name goes into the attribute unchanged, so a caller has to pass it already escaped for
    // XML.
    book += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // The target is relative to the folder of the workbook part, which is why it lacks the xl/
    // that the member name below has.
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    members.emplace_back("xl/worksheets/sheet" + n + ".xml",
                         "<?xml version=\"1.0\"?><worksheet "
                         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                             sheets[i].sheet_data + "</sheetData></worksheet>");
  }
  book += "</sheets>" + extras.after_sheets + "</workbook>";
  // The ids rS and rY can't collide with the numbered rId ones, however many sheets there are.
  rels +=
      "<Relationship Id=\"rS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/><Relationship Id=\"rY\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
      "</Relationships>";
  // Added after the loop, once both texts are complete; the worksheets therefore come first in the
  // package, and a reader has to find the workbook by name and not by position.
  members.emplace_back("xl/workbook.xml", book);
  members.emplace_back("xl/_rels/workbook.xml.rels", rels);
  members.emplace_back("_rels/.rels",
                       "<?xml version=\"1.0\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                       "Target=\"xl/workbook.xml\"/></Relationships>");
  // Written even when there are no shared strings, so the relationship above always has its part.
  // Cells refer to these items by position, counted from 0.
  members.emplace_back("xl/sharedStrings.xml",
                       "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                           shared + "</sst>");
  // A cell's style number is an index into cellXfs, counted from 0. The separate cellStyleXfs list
  // holds an entry with another number format, so a reader that looks in the wrong list gets a
  // different result for style 0.
  members.emplace_back("xl/styles.xml",
                       "<?xml version=\"1.0\"?><styleSheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>" +
                           number_formats + "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" +
                           cell_formats + "</cellXfs></styleSheet>");
  return members;
}

// The same arguments as xlsx_members, packed at once. A test that needs to alter, drop or add a
// part can take the members, change them and call zip_of itself.
inline std::string xlsx_of(const std::vector<XlsxSheet>& sheets, const std::string& shared = "",
                           const std::string& number_formats = "", const std::string& cell_formats = "<xf numFmtId=\"0\"/>",
                           bool date1904 = false, const WorkbookExtras& extras = {}) {
  return zip_of(xlsx_members(sheets, shared, number_formats, cell_formats, date1904, extras));
}

}  // namespace quorvanta::core::sheet::test_support
