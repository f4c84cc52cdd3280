// Writing a document in one of three forms, always through
// BudgetedPdfFileWriter so that no byte passes the output byte limit:
//
// - classic: every object in object-number order and a cross-reference table;
// - object streams: the objects that may be compressed packed 100 at most per
//   object stream (zlib level 6), and a cross-reference stream;
// - incremental update: the untouched source bytes, a line feed when they do
//   not end in one, the new and replaced objects, and a cross-reference
//   section of the kind the source's last one has, pointing back to it.
//
// Object numbers are kept. A full rewrite never carries the old file's
// cross-reference keys (Prev, XRefStm, and a cross-reference stream's Type,
// W, Index, Filter, DecodeParms and Length) into its trailer: they describe
// byte positions of the old file.
//
// Thread-safety: single calls on a document the caller owns; the descriptor
// is borrowed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_source.h"

namespace quorvanta::core {

// Writes the whole document to `fd`; with `use_object_streams` in the
// object-stream form, else in the classic form. Answers the bytes written.
Result<std::uint64_t> pdf_save_document(const PdfDocument& document, int fd,
                                        const std::filesystem::path& path,
                                        const PdfBudget& budget, bool use_object_streams);

// Writes `source` followed by one update holding the objects of `changed`
// (each must be in the document) and a trailer built from the document's,
// with Prev naming the source's last cross-reference section. With `release`
// (the mapping `source` lies in) its pages are handed back as they are written. A source whose
// last section cannot be found fails with DecodeFailed.
Result<std::uint64_t> pdf_save_incremental_update(const PdfDocument& document,
                                                  std::span<const std::uint8_t> source,
                                                  const PdfOrderedIdSet& changed, int fd,
                                                  const std::filesystem::path& path,
                                                  const PdfBudget& budget,
                                                  const PdfSourceBytes* release = nullptr);

// Whether an update may be appended to `source`, the file `document` was
// loaded from: not when the parser had to repair it (the update would stay
// damaged) or when something precedes its header (readers count the
// positions of an update from the header, writers from the file's start).
bool pdf_can_append_update(const PdfDocument& document, std::span<const std::uint8_t> source);

// The PDF text of one value, as the writer puts it in a file.
std::string pdf_serialize_object(const PdfObject& object);

}  // namespace quorvanta::core
