// The PDFium binding layer: libpdfium.so opened at run time, every entry point
// the PDF code calls resolved up front, and the library initialised once per
// process. A library that lacks one of the entry points fails here, naming it,
// rather than in the middle of a job.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "compat/pdfium/fpdf_interface.h"

namespace quorvanta::engines::pdf {

#define QV_PDFIUM_ENTRY_POINTS(X)                                                                     \
  X(FPDF_InitLibraryWithConfig)                                                                       \
  X(FPDF_LoadMemDocument64) X(FPDF_GetLastError) X(FPDF_GetPageCount) X(FPDF_CloseDocument)           \
  X(FPDF_GetFormType) X(FPDFDOC_InitFormFillEnvironment) X(FPDFDOC_ExitFormFillEnvironment)           \
  X(FPDF_LoadPage) X(FPDF_ClosePage) X(FPDF_GetPageWidthF) X(FPDF_GetPageHeightF)                     \
  X(FPDFBitmap_CreateEx) X(FPDFBitmap_FillRect) X(FPDFBitmap_GetWidth) X(FPDFBitmap_GetHeight)        \
  X(FPDFBitmap_GetFormat) X(FPDFBitmap_GetStride) X(FPDFBitmap_GetBuffer) X(FPDFBitmap_Destroy)       \
  X(FPDF_RenderPageBitmapWithMatrix) X(FPDFText_LoadPage) X(FPDFText_ClosePage)                       \
  X(FPDFText_CountChars) X(FPDFText_GetUnicode) X(FPDFText_GetCharOrigin) X(FPDFText_GetCharBox)      \
  X(FPDFText_GetFontSize) X(FPDFText_GetMatrix) X(FPDFText_GetBoundedText) X(FPDFPage_Flatten)

// The resolved entry points of one opened library. The library stays loaded
// for the rest of the process once bound.
struct PdfiumApi {
#define QV_PDFIUM_MEMBER(name) decltype(&::name) name = nullptr;
  QV_PDFIUM_ENTRY_POINTS(QV_PDFIUM_MEMBER)
#undef QV_PDFIUM_MEMBER
  // Optional: only our own library has them (null for PDFium).
  decltype(&::QVPDF_ThreadSafeDocuments) QVPDF_ThreadSafeDocuments = nullptr;
  decltype(&::QVPDF_SetStopCheck) QVPDF_SetStopCheck = nullptr;
};

// Why binding failed; `description` is the text shown to users and in errors.
struct PdfiumBindingFailure {
  std::string description;
};

// Opens the shared object `object_path` names (a path or /proc/self/fd/N)
// and resolves every entry point. Fails when the process already holds
// bindings, when the object cannot be opened, or naming the first missing
// entry point.
std::expected<std::shared_ptr<const PdfiumApi>, PdfiumBindingFailure> bind_pdfium(const std::string& object_path);

// Initialises PDFium with `api` the first time; later calls keep the first
// bindings and discard theirs. Returns the bindings in use.
std::shared_ptr<const PdfiumApi> initialize_pdfium(std::shared_ptr<const PdfiumApi> api);

// The bindings in use, or null before initialize_pdfium.
std::shared_ptr<const PdfiumApi> pdfium_bindings();

}  // namespace quorvanta::engines::pdf
