// The geometry of one page, read from its inheritable MediaBox, CropBox,
// Rotate and UserUnit entries.
//
// page_visible_box is the strict reader used to place content on a page: the
// boxes must be well-formed and overlap and the rotation must be a quarter
// turn. page_layout_geometry is the lenient reader used to position text read
// from a page: it checks only the kinds of the values.
//
// Numbers are taken as 32-bit floats and widened to double, as PDF readers
// hold them. Failures carry the operation "process PDF" and the caller's path.
//
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// Lower-left and upper-right corners in default user-space units.
struct PdfPageBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  bool operator==(const PdfPageBox&) const = default;
};

// The visible part of a page and its rotation (0, 90, 180 or 270).
struct PdfVisibleBox {
  PdfPageBox box;
  int rotation = 0;

  bool operator==(const PdfVisibleBox&) const = default;
};

// The unchecked box, the user-space unit and the rotation (0 ... 359).
struct PdfLayoutGeometry {
  PdfPageBox box;
  double user_unit = 1.0;
  int rotation = 0;

  bool operator==(const PdfLayoutGeometry&) const = default;
};

// An Integer or a Real as a 32-bit float widened to double; any other kind is
// the type mismatch naming "Integer or Real".
Result<double> pdf_number_value(const PdfObject& value, const std::filesystem::path& path);

// An array of exactly four numbers (elements followed through references):
// two opposite corners, put in order lower-left, upper-right; not checked
// for finiteness. Not an array: the type mismatch
// naming "Array"; another length: "invalid PDF page box".
Result<PdfPageBox> parse_page_box(const PdfDocument& document, const PdfObject& value,
                                  const PdfBudget& budget, const std::filesystem::path& path);

// The page's inherited box entry `name`: absent, or a box read by
// parse_page_box whose values are finite with x0 < x1 and y0 < y1 (an empty
// box is refused: "invalid PDF page box").
Result<std::optional<PdfPageBox>> read_page_box(const PdfDocument& document, PdfObjectId page,
                                                std::string_view name, const PdfBudget& budget,
                                                const std::filesystem::path& path);

// The MediaBox cut to the CropBox and the quarter-turn rotation. No MediaBox:
// "PDF page has no MediaBox"; boxes that do not overlap: "PDF page boxes do
// not intersect"; Rotate not a whole multiple of 90: "invalid PDF page
// rotation"; Rotate not an Integer: the type mismatch naming "Integer".
Result<PdfVisibleBox> page_visible_box(const PdfDocument& document, PdfObjectId page,
                                       const PdfBudget& budget, const std::filesystem::path& path);

// The MediaBox cut to the CropBox without order or emptiness checks (a NaN
// CropBox value keeps the MediaBox's), UserUnit (default 1) and Rotate reduced
// to 0 ... 359. No MediaBox: "missing PDF page box".
Result<PdfLayoutGeometry> page_layout_geometry(const PdfDocument& document, PdfObjectId page,
                                               const PdfBudget& budget,
                                               const std::filesystem::path& path);

}  // namespace quorvanta::core
