// The page as displayed: its boxes read with inheritance, and its size in
// points after CropBox, UserUnit and Rotate.
//
// Failures carry the operation "process PDF" and the caller's path.
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// A page box as written: left, bottom, right, top, corners not reordered;
// every number taken through a 32-bit float first.
using PdfBoxArray = std::array<double, 4>;
using PdfBoxRect = std::array<float, 4>;

// The box under `key` of the page or its nearest ancestor; absent when none
// has it. Not an array: the type mismatch for Array; not 4 elements:
// "invalid PDF page box"; an element not a number: the type mismatch for
// "Integer or Real".
Result<std::optional<PdfBoxArray>> read_pdf_box_array(const PdfDocument& document, PdfObjectId page,
                                                      std::string_view key, const PdfBudget& budget,
                                                      const std::filesystem::path& path);
Result<std::optional<PdfBoxRect>> read_pdf_box_rect(const PdfDocument& document, PdfObjectId page,
                                                    std::string_view key, const PdfBudget& budget,
                                                    const std::filesystem::path& path);

struct PdfPageSize {
  double width = 0;
  double height = 0;
  bool operator==(const PdfPageSize&) const = default;
};

// MediaBox intersected with CropBox, times UserUnit, width and height
// exchanged for a rotation of 90 or 270 degrees. Sizes are not checked here:
// a box written with its corners reversed gives negative sizes.
Result<PdfPageSize> pdf_page_size(const PdfDocument& document, PdfObjectId page, const PdfBudget& budget,
                                  const std::filesystem::path& path);

// The visible box for text: MediaBox intersected with CropBox in single
// precision, which must be finite with right > left and top > bottom
// ("invalid PDF page box").
Result<PdfBoxRect> pdf_visible_text_box(const PdfDocument& document, PdfObjectId page, const PdfBudget& budget,
                                        const std::filesystem::path& path);

}  // namespace quorvanta::core
