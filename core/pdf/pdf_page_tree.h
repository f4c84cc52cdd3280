// The pages of a document: the page tree in document order, the attributes a
// page inherits from its ancestors, and every page's boxes and rotation.
//
// The page tree is walked with an explicit stack, a visited set and an entry
// ceiling; inherited lookups follow Parent at most pdf_nesting_ceiling times.
// Failures carry the operation "process PDF" and the caller's path.
//
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// The page ids in document order. A node whose Type is the direct name Page
// is a page; every other node is an intermediate node with Kids. A node met
// twice, or as deep as pdf_nesting_ceiling, fails with "PDF page tree
// cycle/depth limit exceeded"; more nodes than min(2 x entry_limit, 20,000)
// with "PDF page tree entry limit exceeded"; the page count is checked with
// pdf_check_page_count.
Result<std::vector<PdfObjectId>> pdf_page_tree(const PdfDocument& document,
                                               const PdfBudget& budget,
                                               const std::filesystem::path& path);

// A copy of `key` from the page or its nearest ancestor, resolved; absent
// when no dictionary on the way has it or a Parent is not a reference. A
// revisited node, or more than pdf_nesting_ceiling dictionaries, fails with
// "PDF inherited page attribute cycle/depth limit exceeded".
Result<std::optional<PdfObject>> pdf_inherited_attribute(const PdfDocument& document,
                                                         PdfObjectId page, std::string_view key,
                                                         const PdfBudget& budget,
                                                         const std::filesystem::path& path);

// One page's MediaBox, CropBox, BleedBox, TrimBox, ArtBox, Rotate and
// UserUnit, each absent or its numbers (single precision, held as double).
struct PdfPageGeometry {
  std::optional<std::vector<double>> media_box;
  std::optional<std::vector<double>> crop_box;
  std::optional<std::vector<double>> bleed_box;
  std::optional<std::vector<double>> trim_box;
  std::optional<std::vector<double>> art_box;
  std::optional<std::vector<double>> rotate;
  std::optional<std::vector<double>> user_unit;

  bool operator==(const PdfPageGeometry&) const = default;
};

// The geometry of every page, in page order; a value that is not a number or
// an array of numbers fails as a type mismatch naming "Integer or Real".
Result<std::vector<PdfPageGeometry>> pdf_page_geometry_list(const PdfDocument& document,
                                                            const PdfBudget& budget,
                                                            const std::filesystem::path& path);

}  // namespace quorvanta::core
