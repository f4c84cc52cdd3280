// Compress, organise, split and merge: new PDFs built from loaded sources,
// written into staged outputs that carry a deferred check of what was
// written, and the order parameters the image-to-PDF job shares.
//
// Failures carry the operation "process PDF".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_page_tree.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

// The index list under `key` (absent or empty: 0 .. count-1), which must be
// a permutation of 0 .. count-1; else InvalidOptions "order must be a
// permutation of every item" for the job's destination.
core::Result<std::vector<std::uint64_t>> permutation_param(const core::PlannedJob& job,
                                                           std::string_view key,
                                                           std::uint64_t count);

// The check a written PDF passes before publication: read back whole, loaded,
// no new dangling reference, the same pages with the same boxes, and, with
// PDFium, page 1 rendered. Keeps its own copy of the budget.
std::shared_ptr<const core::FileValidator> make_pdf_output_check(
    std::shared_ptr<const PdfiumHandle> pdfium, std::vector<core::PdfPageGeometry> expected,
    core::PdfIdSet allowed_dangling, const core::PdfBudget& budget);

// The job of tool.pdf.compress, tool.pdf.organize_pages, tool.pdf.split_pages
// and tool.pdf.merge.
core::Result<core::EngineOutput> restructure_pdf(const PdfEngineState& engine,
                                                 const core::PlannedJob& job,
                                                 core::JobContext& context,
                                                 const core::PdfBudget& budget);

}  // namespace quorvanta::engines::pdf
