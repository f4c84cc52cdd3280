// Dropping the objects of a document that nothing reaches from its trailer:
// old Info dictionaries, replaced streams, the containers of expanded object
// streams and cross-reference streams.
//
// The walk keeps an explicit stack and visits each object once.
// Thread-safety: single calls on a document the caller owns.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// Removes every object no chain of references from a trailer value reaches;
// answers how many went.
Result<std::uint64_t> pdf_prune_unreachable(PdfDocument& document, const PdfBudget& budget,
                                            const std::filesystem::path& path);

}  // namespace quorvanta::core
