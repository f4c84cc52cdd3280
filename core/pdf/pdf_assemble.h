// Building new documents from pages of loaded ones (merge, reorder, split),
// and dropping the objects nothing reaches any more.
//
// Every source is renumbered above what the output already holds, its pages
// are copied with their inherited attributes made their own and re-parented
// under one new page tree, and a new catalog becomes the output's only
// trailer entry. Failures carry the operation "process PDF" and the path the
// caller names.
//
// Thread-safety: single calls on documents the caller owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// One loaded source and the page indices (0-based) taken from it, in order.
struct PdfSourceEntry {
  PdfDocument document;
  std::vector<std::uint64_t> pages;
};

// The new document and the references that already pointed nowhere in the
// sources, under their new numbers.
struct PdfAssembly {
  PdfDocument document;
  PdfIdSet expected_dangling;
};

// Pages of `entries`, in order, in a new PDF 1.7 document; `rotation`
// degrees (0: none) are added to every page's rotation. A page index beyond
// its source fails with InvalidOptions "page selection is outside the PDF";
// renumbering past 4,294,867,294 with "PDF object number limit exceeded".
// The entries' documents are taken over.
Result<PdfAssembly> assemble_pdf_pages(std::vector<PdfSourceEntry>&& entries, std::int64_t rotation,
                                       const PdfBudget& budget, const std::filesystem::path& path);

// A document of one page of `source`: the page with its inherited
// attributes made its own, everything it reaches (the same objects under the
// same numbers), a new page tree and a new catalog. What assemble_pdf_pages
// keeps of this page is the same as from a copy of the whole source; the
// work grows with the page, not with the document.
Result<PdfDocument> pdf_page_document(const PdfDocument& source, PdfObjectId page, const PdfBudget& budget,
                                      const std::filesystem::path& path);

// Compresses a loaded document in place without loss: every stream without
// a Filter is deflated (level 9) when that saves more than 19 bytes, then
// what nothing reaches is dropped. The version, trailer and catalog stay.
// Answers the references that already pointed nowhere; the highest object
// number is raised above them.
Result<PdfIdSet> pdf_compress_document(PdfDocument& document, const PdfBudget& budget,
                                       const std::filesystem::path& path);

}  // namespace quorvanta::core
