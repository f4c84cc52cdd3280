// The library the PDF engine tests bind: the one QUORVANTA_PDFIUM names, else
// the one built here.
#pragma once

#include <cstdlib>
#include <string>

#include "quorvanta_test_paths.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

inline std::string pdfium_library_path() {
  const char* named = std::getenv("QUORVANTA_PDFIUM");
  if (named != nullptr && *named == '/') return named;
  return std::string(QV_TEST_BINARY_DIR) + "/bin/libpdfium.so";
}

}  // namespace quorvanta::testing

#include <vector>

namespace quorvanta::testing {

// A classic PDF of `objects` (numbered from 1, object 1 the catalog) with an
// exact cross-reference table.
inline std::string make_pdf_from_objects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    std::string number = std::to_string(offset);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF written by hand: one page per entry, each given the extra page
// dictionary text (boxes, rotation) and its content stream; the catalog,
// the page tree, a Helvetica font and an exact cross-reference table.
inline std::string make_test_pdf(const std::vector<std::pair<std::string, std::string>>& pages,
                                 const std::string& pages_extra = "") {
  std::vector<std::string> objects;
  std::string kids;
  const std::size_t first_page = 4;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " +
                    pages_extra + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R " + pages[i].first +
                      " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(first_page + 2 * i + 1) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(pages[i].second.size()) + " >>\nstream\n" + pages[i].second +
                      "\nendstream");
  }
  return make_pdf_from_objects(objects);
}

inline const std::string kLetterBox = "/MediaBox [0 0 612 792]";
inline const std::string kHello = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";

}  // namespace quorvanta::testing
