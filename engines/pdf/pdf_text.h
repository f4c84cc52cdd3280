// The text of a PDF's pages: plain text, Markdown and HTML with lines,
// paragraphs and up to three heading levels rebuilt from the characters'
// positions and sizes, pages without text of their own recognised by the
// OCR service when one is available, and the staged text with its
// read-back check.
//
// Every PDFium call happens with the lock held by the caller. Errors carry
// the operation "process PDF" and the source's path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_page_geometry.h"
#include "engines/pdf/pdf_page_reading.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdfium_library.h"
#include "ocr/ocr_page.h"

namespace quorvanta::engines::pdf {

// A loaded PDFium text page, closed on drop (with the lock held).
struct PdfiumTextPageCloser {
  const PdfiumApi* api;
  void operator()(fpdf_textpage_t__* page) const { api->FPDFText_ClosePage(page); }
};
using PdfiumTextPagePtr = std::unique_ptr<fpdf_textpage_t__, PdfiumTextPageCloser>;

enum class PdfTextForm : std::uint8_t { Plain, Markdown, Html };

inline constexpr std::uint64_t kMaxTextPages = 500;
inline constexpr std::size_t kMaxPageTextBytes = 4194304;
inline constexpr std::string_view kHtmlHead =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>PDF text</title></head><body>\n";
inline constexpr std::string_view kHtmlTail = "</body></html>\n";
inline constexpr std::string_view kLayoutLostNote = "Layout, images and tables are not preserved.";
inline constexpr std::string_view kTextChangedDetail = "PDF text is empty or changed after encoding";

// What one extraction learnt over its pages.
struct PdfTextScan {
  std::uint64_t pages_without_text = 0;
  std::map<std::string, std::uint64_t> recognized_pages;  // OCR backend name -> pages
  bool found_text = false;
  bool ocr_unavailable = false;
};

struct PdfTextExtraction {
  std::vector<std::string> pages;
  bool ocr_used = false;
};

// The form an operation asks for; recovery always takes Markdown.
PdfTextForm pdf_text_form(std::string_view operation_id, bool recovery);

// The text of every page, in page order. The caller holds the PDFium lock.
core::Result<PdfTextExtraction> extract_pdf_text(const PdfEngineState& engine, const core::PlannedJob& job,
                                                 bool recovery, core::JobContext& context,
                                                 const core::PdfBudget& budget, const PdfiumDocument& pdfium,
                                                 const core::PdfDocument& document,
                                                 const std::vector<core::PdfObjectId>& pages);

// The Markdown or HTML text of a page's reading: its lines in their order,
// a paragraph running on while each line follows the one before down the
// same course within one and a half of the page's usual line gap, lines of
// a larger size as up to three levels of headings.
core::Result<std::string> pdf_page_layout_text(const std::vector<PdfReadingLine>& lines, PdfTextForm form,
                                               const core::PdfBudget& budget, const std::filesystem::path& path);

// The OCR language of a job: its `language` parameter, Text or Choice,
// else "eng".
std::string pdf_job_language(const core::PlannedJob& job);

// Counts a page without text of its own; renders and recognises it when the
// OCR service is available (none when it is not). A failed recognition ends
// the job.
core::Result<std::optional<ocr::OcrPage>> recognize_page_without_text(
    const PdfEngineState& engine, PdfTextScan& scan, core::JobContext& context, const core::PdfBudget& budget,
    const PdfiumApi& api, FPDF_PAGE page, std::uint32_t index, const core::PdfPageSize& points,
    const std::string& language, const std::filesystem::path& path);

// A loaded page rendered for recognition: about 25 million pixels, at most
// 300 DPI, within the render budget.
struct PdfOcrRaster {
  ocr::OcrPageImage image;
  RenderSize size;
};
core::Result<PdfOcrRaster> render_pdf_page_for_ocr(const core::PdfBudget& budget, const PdfiumApi& api, FPDF_PAGE page,
                                                   std::uint32_t index, const core::PdfPageSize& points,
                                                   const std::filesystem::path& path);

// Recognises a rendered page in `language`; of the context it reads only
// the cancellation flag and the clock, so it may run beside the job's thread.
ocr::OcrPage recognize_pdf_raster(const PdfEngineState& engine, core::JobContext& context, ocr::OcrPageImage image,
                                  const std::string& language);

// After a recognition: the job's deadline, the budget's deadline, then a
// failed or oversized recognition as its error.
core::Result<void> check_pdf_page_recognition(const core::JobContext& context, const core::PdfBudget& budget,
                                              const ocr::OcrPage& recognized, const std::string& language,
                                              const std::filesystem::path& path);

// Renders a loaded page for recognition and recognises it in `language`; a
// failed recognition is the error.
struct RecognizedPdfPage {
  ocr::OcrPage page;
  RenderSize raster;  // the size recognised
};
core::Result<RecognizedPdfPage> recognize_pdf_page(const PdfEngineState& engine, core::JobContext& context,
                                              const core::PdfBudget& budget, const PdfiumApi& api, FPDF_PAGE page,
                                              std::uint32_t index, const core::PdfPageSize& points,
                                              const std::string& language, const std::filesystem::path& path);

// "Tesseract", "Apple Vision", or "Unavailable" for no backend.
std::string ocr_backend_name(const ocr::BackendIdentity& backend);

// The recognised blocks in the form; counts the page as recognised when any
// block holds text.
std::string ocr_page_form_text(PdfTextScan& scan, const ocr::OcrPage& recognized, PdfTextForm form);

// Adds the OCR and no-text notes; fails when no page gave text.
core::Result<void> pdf_text_notes(const PdfTextScan& scan, core::JobContext& context,
                                  const std::filesystem::path& path);

std::string escape_html_text(std::string_view text);
std::string escape_markdown_text(std::string_view text);

// `text` staged as the job's output with the given extension, checked on
// read-back before it is published.
core::Result<core::StagedFile> write_pdf_text_output(core::JobContext& context, const core::PdfBudget& budget,
                                                     const std::filesystem::path& path, std::string_view extension,
                                                     std::string text);

// The check of a staged text: valid UTF-8, not blank, byte-equal to `written`.
core::Result<void> validate_pdf_text_output(int fd, const std::filesystem::path& path, const core::PdfBudget& budget,
                                            std::string_view written);

// `tag` when it is a well-formed language tag (RFC 5646), as given.
std::optional<std::string> valid_language_tag(std::optional<std::string_view> tag);

// The job of convert.pdf.txt, .md and .html once the document is open in
// PDFium and the page counts agree.
core::Result<core::EngineOutput> write_pdf_text_job(const PdfEngineState& engine, const core::PlannedJob& job,
                                                    core::JobContext& context, const core::PdfBudget& budget,
                                                    const PdfiumDocument& pdfium, const core::PdfDocument& document,
                                                    const std::vector<core::PdfObjectId>& pages);

}  // namespace quorvanta::engines::pdf
