// Proving a stamped PDF before it is published: the source must be its
// unchanged prefix with the same page count and no new dangling reference,
// every stamped page's stamp stream must show its label, and with PDFium the
// rendered pages may differ from the source only inside each stamp's box,
// and the stamp must be seen there as PDFium draws and reads the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/output/output_validator.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_source.h"
#include "core/pdf/pdf_document.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

// One stamped page: its label, the stamp box (points, relative to the text
// origin in the text's rotated frame), the origin in the visual page frame,
// the visual page size, the stamp angle and the visual comparison's raster;
// with `plain_numbers`, the page's own content was rewritten with its numbers
// in plain form, and the stamped page is compared with that content instead
// of the source's.
struct StampPageRecord {
  std::string label;
  double left = 0, bottom = 0, right = 0, top = 0;
  double x = 0, y = 0;
  double page_width = 0, page_height = 0;
  double sine = 0, cosine = 1;
  bool visual_check = false;
  std::uint32_t raster_width = 0, raster_height = 0;
  bool plain_numbers = false;
};

struct StampCheckContext {
  core::PdfSource source;
  // The output begins with the source's bytes (an incremental update);
  // false when the document was written whole (pdf_can_append_update).
  bool keeps_source_bytes = true;
  std::vector<std::optional<StampPageRecord>> records;  // one per source page; none: not stamped
  core::PdfBudget budget;
  core::PdfIdSet dangling;  // the source's own dangling references
  std::shared_ptr<const PdfiumHandle> pdfium;
  bool watermark = false;  // which tool stamped, for the words of a stamp that can't be seen
};

struct VisualCheckSize {
  bool visual_check = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether a stamped page can be compared visually: at the raster the render
// budget allows, the stamp box's larger side must span 32 pixels.
core::Result<VisualCheckSize> stamp_visual_check_size(const StampPageRecord& record, const core::PdfBudget& budget,
                                                      const std::filesystem::path& path);

// The text that the string operators of a content stream show (Tj, TJ, '
// and "), decoded as WinAnsiEncoding, at most `limit` bytes.
core::Result<std::string> stamp_stream_text(std::string_view content, std::uint64_t limit,
                                            const core::PdfBudget& budget, const std::filesystem::path& path);

// The whole verification of the staged file `fd`.
core::Result<void> verify_stamped_pdf(const StampCheckContext& context, int fd, const std::filesystem::path& path);

// What a stamped page that renders as its source did is checked against:
// the loaded output and its pages, and the tool that stamped them.
struct HiddenStampCheck {
  const core::PdfDocument* stamped = nullptr;
  std::vector<core::PdfObjectId> pages;
  bool watermark = false;
};

// "The page number can’t be seen on page <n> in PDF readers; nothing was
// written." (ValidationFailed; "The watermark" for the watermark tool).
core::Error stamp_not_seen(const std::filesystem::path& path, bool watermark, std::size_t page);

// Whether the text PDFium reads of a stamped page holds every character of
// the label (white space aside) more often than the text of the same page
// unstamped does.
bool label_read(std::string_view unstamped, std::string_view stamped, std::string_view label);

// Renders both files' pages and compares them pixel by pixel. With the
// mappings the files lie in, the pages the renderer read of them are handed
// back after every page. With `hidden`, a page whose numbers were rewritten
// is compared with the output's page without its stamp, and a stamp must be
// drawn as PDFium draws the page: a stamped page without any changed pixel
// still passes when the stamp drawn alone on that page, without the page's
// content, annotations and group, changes pixels and PDFium reads the label
// in the page's text (an annotation over the stamp hides it from the
// render, not from the text). A stamp PDFium does not read was never drawn:
// the renderer gave up on the page before it (poppler does at an operator
// short of operands), and the page fails with stamp_not_seen. A page whose
// stamp no raster resolves is held to the text alone.
core::Result<void> compare_stamped_renders(const PdfiumHandle& handle, std::span<const std::uint8_t> source,
                                           std::span<const std::uint8_t> stamped,
                                           const std::vector<std::optional<StampPageRecord>>& records,
                                           const core::PdfBudget& budget, const std::filesystem::path& path,
                                           const core::PdfSourceBytes* source_map = nullptr,
                                           const core::PdfSourceBytes* stamped_map = nullptr,
                                           const HiddenStampCheck* hidden = nullptr);

class StampValidator final : public core::FileValidator {
 public:
  explicit StampValidator(std::shared_ptr<const StampCheckContext> context) : context_(std::move(context)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  std::shared_ptr<const StampCheckContext> context_;
};

}  // namespace quorvanta::engines::pdf
