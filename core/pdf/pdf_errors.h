// How failures from outside our PDF code become the job's Error: failures of
// the document model and its parser, of writes, and of page-box reading.
//
// Every Error made here carries the operation "process PDF" (writes: "write
// PDF") and the path the caller passes. Stateless and thread-safe.
#pragma once

#include <filesystem>
#include <utility>

#include "core/error/result.h"
#include "core/pdf/pdf_object.h"

namespace quorvanta::core {

// LimitsExceeded for the reference, nesting and decompression limits,
// DecodeFailed for every other failure; the description is the detail.
Error pdf_library_error(const PdfLibraryError& error, const std::filesystem::path& path);

// A model answer as a Result, its failure converted by pdf_library_error.
template <class T>
Result<T> pdf_library_result(PdfResult<T> result, const std::filesystem::path& path) {
  if (!result) return std::unexpected(pdf_library_error(result.error(), path));
  return std::move(result).value();
}

// A failed PDF write: an I/O error that carries an Error raised by the budget
// gives that Error back unchanged; any other becomes an I/O Error with
// operation "write PDF".
Error pdf_io_error(const IoError& error, const std::filesystem::path& path);

// A reader failure met while reading a page box: always DecodeFailed.
Error pdf_box_error(const PdfLibraryError& error, const std::filesystem::path& path);

// DecodeFailed "invalid PDF page box".
Error invalid_pdf_page_box_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
