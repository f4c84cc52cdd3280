// Rendering PDF pages through PDFium: the process-wide lock, the render-size
// rule, one page into an RGBA raster, the render check of a written PDF and
// the page-image job.
//
// Every PDFium call happens while the handle's lock is held. Failures carry
// the operation "process PDF".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

// A PDFium failure: what was called and why, shown in a multi-line form.
struct PdfiumFailure {
  std::string call;
  std::string reason;
};
std::string pdfium_failure_description(const PdfiumFailure& failure);

// DecodeFailed with the failure's description as detail.
core::Error pdfium_error(const std::filesystem::path& path, const PdfiumFailure& failure);

// Waits on the lock while another job holds it, woken when it is let go;
// the deadline and cancellation are checked at least every 50 ms. A poisoned lock fails with "PDF
// rendering library lock is poisoned".
core::Result<PdfiumHandle::Guard> lock_pdfium(const PdfiumHandle& handle, const core::PdfBudget& budget,
                                              const std::filesystem::path& path);
// The same for a holder whose calls, on any of its threads, touch only
// documents it opens and closes itself under the guard: with a library
// that keeps documents apart, other such holders work beside it.
core::Result<PdfiumHandle::Guard> lock_pdfium_shared(const PdfiumHandle& handle, const core::PdfBudget& budget,
                                                     const std::filesystem::path& path);

struct RenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double dpi = 0;
};

// The raster size of a page of `width` x `height` points at `dpi`, lowered
// to keep every side within max_image_side and 32 bytes a pixel within the
// allocation limit, which is charged.
core::Result<RenderSize> pdf_render_dimensions(const core::PdfBudget& budget, const std::filesystem::path& path,
                                               double width, double height, double dpi);

// A document opened in PDFium, with its form environment; closed on drop.
// Used only while the lock is held.
class PdfiumDocument {
 public:
  static std::expected<PdfiumDocument, PdfiumFailure> open(const PdfiumApi& api,
                                                           std::span<const std::uint8_t> bytes);
  PdfiumDocument(PdfiumDocument&& other) noexcept;
  PdfiumDocument(const PdfiumDocument&) = delete;
  PdfiumDocument& operator=(const PdfiumDocument&) = delete;
  PdfiumDocument& operator=(PdfiumDocument&&) = delete;
  ~PdfiumDocument();

  FPDF_DOCUMENT get() const { return document_; }
  int page_count() const;
  // Makes the library stop reading or drawing a page of this document once
  // `budget` is cancelled or out of time, where the library can (ours can;
  // PDFium reads each page to its end). `budget` outlives the document.
  void stop_with(const core::PdfBudget& budget) const;

 private:
  PdfiumDocument(const PdfiumApi& api, FPDF_DOCUMENT document, FPDF_FORMHANDLE form)
      : api_(&api), document_(document), form_(form) {}
  const PdfiumApi* api_;
  FPDF_DOCUMENT document_;
  FPDF_FORMHANDLE form_;
};

// A loaded PDFium page, closed on drop (with the lock held).
struct PdfiumPageCloser {
  const PdfiumApi* api;
  void operator()(fpdf_page_t__* page) const;
};
using PdfiumPagePtr = std::unique_ptr<fpdf_page_t__, PdfiumPageCloser>;

// Page `index` (from 0) of the document.
std::expected<PdfiumPagePtr, PdfiumFailure> load_page(const PdfiumApi& api, const PdfiumDocument& document,
                                                      int index);

// Page rows top to bottom, 4 bytes a pixel in red, green, blue, alpha order.
struct PageRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Renders a loaded page onto opaque white at `size`, the whole page filling
// the raster; annotations and form fields are not drawn.
std::expected<PageRaster, PdfiumFailure> render_page_to_rgba(const PdfiumApi& api, FPDF_PAGE page,
                                                             const RenderSize& size);

// Renders as render_page_to_rgba does, straight into `pixels`: rows top to
// bottom, tightly packed, `channels` bytes a pixel, 4 in red, green, blue,
// alpha order or 3 in red, green, blue order (the same colours without the
// alpha byte). `pixels` holds exactly width x height x channels bytes.
std::expected<void, PdfiumFailure> render_page_into(const PdfiumApi& api, FPDF_PAGE page, const RenderSize& size,
                                                    int channels, std::span<std::uint8_t> pixels);

// Proves that PDFium can display page 0 of `bytes`, at most 256 pixels on
// the longer side.
core::Result<void> check_pdf_renders(const PdfiumHandle& handle, const core::PdfBudget& budget,
                                     std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// The text PDFium finds inside the page's visible box; charges 512 bytes a
// character against the allocation limit first. Called with the lock held.
core::Result<std::string> pdf_page_visible_text(const PdfiumApi& api, FPDF_TEXTPAGE text_page,
                                                const core::PdfDocument& document, core::PdfObjectId page,
                                                const core::PdfBudget& budget, const std::filesystem::path& path);


// What the page-image job does with the pages it renders: encodes and stages
// them as its output, or only proves that every page renders (a document
// conversion whose result is the PDF itself), drawing each page at the size
// the images would have and keeping nothing.
enum class PageImageUse { Publish, ProofOnly };

// The page-image and page-text job of the PDF operations that render.
core::Result<core::EngineOutput> render_pdf_pages(const PdfEngineState& engine, const core::PlannedJob& job,
                                                  core::JobContext& context, const core::PdfBudget& budget,
                                                  PageImageUse use = PageImageUse::Publish);

}  // namespace quorvanta::engines::pdf
