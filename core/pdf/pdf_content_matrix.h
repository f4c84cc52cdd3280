// The transformation a page's content leaves in force, and the "cm"
// operation that undoes it.
//
// Content appended after a page's own content inherits the graphics state the
// page leaves behind: a "cm" outside "q" ... "Q", or an unbalanced "q", moves
// everything drawn after it. content_inverse_matrix joins the page's content
// streams with line feeds (decoded, at most the placement budget together),
// follows "q", "Q" and "cm" and answers the operation that maps the final
// matrix back to the identity.
//
// Failures carry the operation "process PDF" and the caller's path.
//
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// min(allocation_limit / 32, 32 MiB): the decoded content bytes a page may
// hold when text is placed on it.
std::uint64_t pdf_text_placement_budget(const PdfBudget& budget);

// The page's content stream ids in order: its Contents reference, or the
// references of its Contents array.
Result<std::vector<PdfObjectId>> pdf_page_content_ids(const PdfDocument& document,
                                                      PdfObjectId page, const PdfBudget& budget,
                                                      const std::filesystem::path& path);

// The inverse of the page's final transformation as the text of a cm
// operation: six numbers with 10 decimals, then " cm\n". Refuses a "Q"
// without a saved state ("unbalanced PDF graphics state"), more than 100
// nested "q" ("PDF graphics state nesting limit exceeded"), a "cm" without
// six operands ("invalid PDF content matrix") or with a non-number, a final
// matrix that cannot be inverted ("singular PDF content matrix") and content
// beyond the placement budget (LimitsExceeded "PDF content exceeds text
// placement budget").
Result<std::string> content_inverse_matrix(const PdfDocument& document, PdfObjectId page,
                                           const PdfBudget& budget,
                                           const std::filesystem::path& path);

}  // namespace quorvanta::core
