// Loading a whole PDF file into our document model within the job's budget,
// and the final check every load and every built document passes.
//
// qpdf parses the file; its own expansion of object streams is never used.
// Encrypted files are refused before parsing, cross-reference streams are
// measured before qpdf decodes them, object streams are expanded by us under
// a cumulative allowance. Damage that readers pass over is repaired and the
// document marked so: an object that cannot be parsed reads as null (a
// reachable object of an object stream that cannot be decoded still fails), and a page tree with a page listed twice, a node without Kids or a
// kid that leads nowhere is rebuilt (pdf_page_tree_repair.h).
//
// All failures carry the operation "process PDF" and the caller's path.
// Thread-safety: one load runs on the calling thread and shares nothing but
// the budget's cancellation flag; every load gives an independent document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

// The document the bytes (a whole file, read by open_pdf_source or
// read_pdf_bounded) hold.
Result<PdfDocument> load_pdf_document(std::span<const std::uint8_t> bytes,
                                      const PdfBudget& budget,
                                      const std::filesystem::path& path);

// The document of a source made by open_pdf_source or map_pdf_bounded: a
// mapped file's stream data stays in the mapping (slices of it), and only what
// the load really holds is charged to the allocation limit.
Result<PdfDocument> load_pdf_document(const PdfSource& source, const PdfBudget& budget,
                                      const std::filesystem::path& path);

// What loading `source` into `document` is charged: 32 bytes for each byte of
// the file the document does not keep as a slice of a mapping.
std::uint64_t pdf_load_charge(const PdfSource& source, const PdfDocument& document);

// The object-count, nesting and allocation checks over every object, then the
// page tree: answers the page ids in document order.
Result<std::vector<PdfObjectId>> validate_pdf_objects(const PdfDocument& document,
                                                      const PdfBudget& budget,
                                                      const std::filesystem::path& path);

// "qpdf <version>": the parser found at run time, for the PDF engines'
// display credits.
std::string pdf_object_library_credit();

}  // namespace quorvanta::core
