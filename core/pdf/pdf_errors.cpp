#include "core/pdf/pdf_errors.h"

#include "core/pdf/pdf_budget.h"

namespace quorvanta::core {

Error pdf_library_error(const PdfLibraryError& error, const std::filesystem::path& path) {
  const ErrorKind kind =
      error.failure == PdfLibraryFailure::Other ? ErrorKind::DecodeFailed : ErrorKind::LimitsExceeded;
  return pdf_error(kind, path, error.description);
}

Error pdf_io_error(const IoError& error, const std::filesystem::path& path) {
  return error_from_io("write PDF", path, error, true);
}

Error pdf_box_error(const PdfLibraryError& error, const std::filesystem::path& path) {
  return pdf_error(ErrorKind::DecodeFailed, path, error.description);
}

Error invalid_pdf_page_box_error(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::DecodeFailed, path, "invalid PDF page box");
}

}  // namespace quorvanta::core
