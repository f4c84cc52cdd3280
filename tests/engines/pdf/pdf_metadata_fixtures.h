// Hand-written PDFs for the metadata tests: numbered objects with an exact
// cross-reference table, an optional Info dictionary and optional extra
// objects, plus an incremental update appended to such a file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quorvanta::testing {

// Objects 1..n as given; the trailer gets Root 1 0 R and `trailer_extra`.
inline std::string pdf_from_objects(const std::vector<std::string>& objects, const std::string& trailer_extra = "") {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    pdf += row;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string stream_object(const std::string& dictionary_extra, const std::string& data) {
  return "<< " + dictionary_extra + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A document of `pages` pages (objects 1 catalog, 2 page tree, 3 font, then
// page and content pairs) followed by `extra` objects; `catalog_extra` and
// `page_extra` (per page, may be shorter) go into those dictionaries.
inline std::vector<std::string> page_objects(std::size_t pages, const std::string& catalog_extra = "",
                                             const std::vector<std::string>& page_extra = {},
                                             const std::vector<std::string>& text = {}) {
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string extra = i < page_extra.size() ? page_extra[i] : "";
    const std::string words = i < text.size() ? text[i] : "Page " + std::to_string(i + 1);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R " + extra + " >>");
    objects.push_back(stream_object("", "BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET"));
  }
  return objects;
}

// Appends one update to `pdf` (written by pdf_from_objects with `count`
// objects): `objects` as numbers count+1..., and a trailer with Prev.
inline std::string append_update(const std::string& pdf, std::size_t count, const std::vector<std::string>& objects,
                                 const std::string& trailer_extra) {
  const std::size_t mark = pdf.rfind("startxref\n");
  const std::size_t previous = std::stoul(pdf.substr(mark + 10));
  std::string out = pdf;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(count + 1 + i) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n" + std::to_string(count + 1) + " " + std::to_string(objects.size()) + "\n";
  for (std::size_t offset : offsets) {
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
    out += row;
  }
  out += "trailer\n<< /Size " + std::to_string(count + 1 + objects.size()) + " /Root 1 0 R /Prev " +
         std::to_string(previous) + " " + trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace quorvanta::testing
