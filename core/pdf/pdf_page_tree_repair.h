// Mending a page tree that readers still follow: a page listed twice, an
// intermediate node without Kids, a kid that is no dictionary or leads back
// to a node already passed. The pages found in document order become the
// kids of one new root node; a page listed again gets a copy of its own, and
// every page takes the attributes it inherited from the nodes it left.
//
// Failures carry the operation "process PDF" and the caller's path.
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <filesystem>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// Whether a failure of pdf_page_tree is one a mended tree may cure: a
// missing or mistyped entry, a node met twice.
bool pdf_page_tree_failure_is_mendable(const Error& error);

// Rebuilds the tree when it has one of the faults above; false (and the
// document untouched) when the walk finds nothing to mend. A tree as deep as
// pdf_nesting_ceiling, or larger than the page tree's entry ceiling, fails as
// pdf_page_tree does.
Result<bool> pdf_mend_page_tree(PdfDocument& document, const PdfBudget& budget,
                                const std::filesystem::path& path);

}  // namespace quorvanta::core
