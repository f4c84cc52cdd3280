// Following references through a document without unbounded work: resolving
// a reference chain, walking everything the catalog reaches, checking an
// output for new dangling references and keeping object numbers in range.
//
// Document-wide walks keep an explicit stack and a visited set, so their
// memory grows with the objects reached, never with a chain's length.
// Failures carry the operation "process PDF" and the caller's path.
//
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// The object `object` leads to: itself when it is not a reference, else the
// end of its reference chain. A missing object is DecodeFailed "dangling PDF
// object reference"; a chain needing pdf_nesting_ceiling lookups or more is
// LimitsExceeded "PDF reference nesting limit exceeded" (a depth limit of 0
// refuses even a direct object). The answer points into the document or at
// `object`.
Result<const PdfObject*> pdf_resolve_reference(const PdfDocument& document,
                                               const PdfObject& object, const PdfBudget& budget,
                                               const std::filesystem::path& path);

// Where a catalog walk starts: the trailer's Root, or every trailer value.
enum class PdfCatalogWalk : std::uint8_t { Root, AllEntries };

// The references reachable from the start that name no object. Nesting within
// one object deeper than pdf_nesting_ceiling fails with "PDF dictionary
// nesting limit exceeded"; depth starts again behind every reference and each
// reference is followed once, so cycles end.
Result<PdfIdSet> pdf_walk_catalog(const PdfDocument& document, PdfCatalogWalk mode,
                                  const PdfBudget& budget, const std::filesystem::path& path);

// Fails with ValidationFailed "new dangling PDF reference <number>
// <generation> in output catalog" for the lowest dangling reference reachable
// from Root that `allowed` does not hold.
Result<void> pdf_check_dangling_references(const PdfDocument& document, const PdfIdSet& allowed,
                                           const PdfBudget& budget,
                                           const std::filesystem::path& path);

// Raises the document's highest object number to cover every id in `ids`;
// beyond 4,294,867,295 fails with "PDF object number limit exceeded" (the
// raised value stays).
Result<void> pdf_next_object_id(PdfDocument& document, const PdfIdSet& ids,
                                const std::filesystem::path& path);

}  // namespace quorvanta::core
