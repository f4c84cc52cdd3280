/*
 * Opens PDFs with PDFium, draws their pages into pixel buffers and runs the job that turns pages
 * into PNG or JPEG files. The order is fixed: take the library lock, open a PdfiumDocument, load a
 * page, then draw it at a size that pdf_render_dimensions has fitted to the budget.
 * render_pdf_pages parses the source with the core PDF code first, then draws through PDFium while
 * a second thread writes the page before, and hands text operations to write_pdf_text_job.
 * check_pdf_renders is the small trial, drawing only the first page. PDFium's own failures travel
 * as PdfiumFailure until pdfium_error makes them core errors.
 */
#include "engines/pdf/pdf_render.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>
#include <cmath>
#include <future>
#include <limits>

#include "core/imaging/image_encoders.h"
#include "platform/files/unique_fd.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_geometry.h"
#include "core/pdf/pdf_page_streams.h"
#include "core/pdf/pdf_page_tree.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_text.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;

std::string pdfium_failure_description(const PdfiumFailure& failure) {
  return fmt::format("PdfiumFailure {{\n    call: \"{}\",\n    reason: \"{}\",\n}}", failure.call, failure.reason);
}

// Sets the kind to DecodeFailed whichever call failed; a caller that wants another kind uses the
// description directly, as check_pdf_renders does.
core::Error pdfium_error(const fs::path& path, const PdfiumFailure& failure) {
  return core::pdf_error(ErrorKind::DecodeFailed, path, pdfium_failure_description(failure));
}

namespace {

// PDFium keeps only the latest error code, so this has to be asked right after the call that
// failed, before another one replaces it.
std::string last_error_reason(const PdfiumApi& api) {
  switch (api.FPDF_GetLastError()) {
    case 2: return "file not found or could not be opened";
    case 3: return "file not in PDF format or corrupted";
    case 4: return "password required or incorrect password";
    case 5: return "unsupported security scheme";
    case 6: return "page not found or content error";
    default: return "unknown error";
  }
}

}  // namespace

// The closer holds a plain pointer to the function table, which must outlive the page. PDFium also
// wants pages closed before their document, so a page has to be declared after the document it
// came from.
void PdfiumPageCloser::operator()(fpdf_page_t__* page) const { api->FPDF_ClosePage(page); }

std::expected<PdfiumPagePtr, PdfiumFailure> load_page(const PdfiumApi& api, const PdfiumDocument& document,
                                                      int index) {
  FPDF_PAGE page = api.FPDF_LoadPage(document.get(), index);
  if (page == nullptr) return std::unexpected(PdfiumFailure{"FPDF_LoadPage", last_error_reason(api)});
  return PdfiumPagePtr(page, PdfiumPageCloser{&api});
}

namespace {

core::Result<PdfiumHandle::Guard> wait_for_pdfium(const PdfiumHandle& handle, const PdfBudget& budget,
                                                  const fs::path& path, bool shared) {
  // The wait wakes when the holder lets go; cancellation and the deadline,
  // which nothing signals, are looked at between waits of at most this long.
  constexpr std::chrono::milliseconds kLongestWait{50};
  for (;;) {
    // Checked before each try, so a job that is cancelled or past its deadline doesn't go on to
    // take the lock.
    QV_TRY(core::pdf_check_deadline(budget, path));
    auto guard = shared ? handle.lock_shared_within(kLongestWait) : handle.lock_within(kLongestWait);
    if (guard) return std::move(*guard);
    // Looked at only after a try that gave no guard: a poisoned lock ends the wait with an error
    // instead of looping until the deadline.
    if (handle.poisoned()) {
      return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "PDF rendering library lock is poisoned"));
    }
  }
}

}  // namespace

core::Result<PdfiumHandle::Guard> lock_pdfium(const PdfiumHandle& handle, const PdfBudget& budget,
                                              const fs::path& path) {
  return wait_for_pdfium(handle, budget, path, false);
}

core::Result<PdfiumHandle::Guard> lock_pdfium_shared(const PdfiumHandle& handle, const PdfBudget& budget,
                                                     const fs::path& path) {
  return wait_for_pdfium(handle, budget, path, true);
}

core::Result<RenderSize> pdf_render_dimensions(const PdfBudget& budget, const fs::path& path, double w, double h,
                                               double dpi) {
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, "invalid PDF page dimensions"));
  }
  // Each pixel is budgeted at 32 bytes, so an allocation limit below 32 leaves room for none.
  if (budget.max_image_side == 0 || budget.allocation_limit / 32 == 0) {
    return std::unexpected(core::pdf_error(ErrorKind::LimitsExceeded, path, "no PDF render allocation budget"));
  }
  // Bitmap sides are passed to PDFium as int, hence the second bound.
  const double side = std::min<double>(budget.max_image_side, 2'147'483'647.0);
  const double pixels = static_cast<double>(budget.allocation_limit / 32);
  double scale = std::numeric_limits<double>::infinity();
  // The smallest of four scales wins: the asked DPI, the side limit over width and over height,
  // and the pixel budget over the area. A page of 612 by 792 points at 300 DPI has a scale of
  // about 4.17 and comes to about 2550 by 3300 pixels; a side limit of 2000 brings the scale down
  // to about 2.53, or 181.8 DPI.
  for (double term : {dpi / 72.0, side / w, side / h, std::sqrt(pixels / (w * h))}) {
    // A NaN term sets no bound; the others still do.
    if (!std::isnan(term)) scale = std::min(scale, term);
  }
  auto to_pixels = [](double value) -> std::uint32_t {
    const double floored = std::floor(value);
    // A very thin page still gets one pixel, and the negated test sends NaN the same way. The
    // upper bound matters because converting a double that doesn't fit the integer type is
    // undefined.
    if (!(floored >= 1)) return 1;
    if (floored >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(floored);
  };
  // Carries the DPI reached, not the one asked for, which is how render_pdf_pages notices a
  // reduced page.
  RenderSize size{to_pixels(w * scale), to_pixels(h * scale), scale * 72.0};
  const std::uint64_t charge = core::pdf_saturating_mul(
      core::pdf_saturating_mul(size.width, size.height), 32);
  // Rounding a side up to one pixel can take the area past the pixel bound, so the final size is
  // charged, not assumed to fit.
  QV_TRY(core::pdf_charge_allocation(budget, charge, path));
  return size;
}

std::expected<PdfiumDocument, PdfiumFailure> PdfiumDocument::open(const PdfiumApi& api,
                                                                  std::span<const std::uint8_t> bytes) {
  // PDFium reads from this memory for as long as the document is open and makes no copy, so the
  // bytes must outlive the returned object.
  FPDF_DOCUMENT document = api.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
  if (document == nullptr) return std::unexpected(PdfiumFailure{"FPDF_LoadMemDocument64", last_error_reason(api)});
  FPDF_FORMHANDLE form = nullptr;
  // A form type of zero means the document has no form, and form_ then stays null.
  if (api.FPDF_GetFormType(document) != 0) {
    // The callback table is opaque here: a zeroed block larger than PDFium's
    // structure, with version 2 in its first field and no callbacks.
    alignas(void*) std::array<unsigned char, 1024> info{};
    const int version = 2;
    std::memcpy(info.data(), &version, sizeof version);
    form = api.FPDFDOC_InitFormFillEnvironment(document, reinterpret_cast<FPDF_FORMFILLINFO*>(info.data()));
  }
  return PdfiumDocument(api, document, form);
}

// The source is left with null handles, so its destructor closes nothing and each handle is
// released once.
PdfiumDocument::PdfiumDocument(PdfiumDocument&& other) noexcept
    : api_(other.api_), document_(std::exchange(other.document_, nullptr)), form_(std::exchange(other.form_, nullptr)) {}

PdfiumDocument::~PdfiumDocument() {
  // The form environment refers to the document, so it has to end first.
  if (form_ != nullptr) api_->FPDFDOC_ExitFormFillEnvironment(form_);
  if (document_ != nullptr) api_->FPDF_CloseDocument(document_);
}

int PdfiumDocument::page_count() const { return api_->FPDF_GetPageCount(document_); }

namespace {

// Callback for the stop check: 1 asks for a stop, 0 lets the work go on. The error itself is
// dropped here, so an empty path will do, and callers check the deadline again to get one they can
// report.
int budget_spent(void* budget) {
  return core::pdf_check_deadline(*static_cast<const PdfBudget*>(budget), {}) ? 0 : 1;
}

}  // namespace

void PdfiumDocument::stop_with(const PdfBudget& budget) const {
  // The function pointer is null when the loaded library lacks this call; drawing then isn't
  // interrupted. Otherwise the library keeps the budget's address, so the budget must live as long
  // as drawing can ask for it.
  if (api_->QVPDF_SetStopCheck != nullptr) {
    api_->QVPDF_SetStopCheck(document_, budget_spent, const_cast<PdfBudget*>(&budget));
  }
}

std::expected<void, PdfiumFailure> render_page_into(const PdfiumApi& api, FPDF_PAGE page, const RenderSize& size,
                                                    int channels, std::span<std::uint8_t> pixels) {
  const double page_width = api.FPDF_GetPageWidthF(page);
  const double page_height = api.FPDF_GetPageHeightF(page);
  // The buffer must match the size exactly, with no padding between rows. Sides are held to the
  // int range because they are cast to int below.
  if (size.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      size.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) || (channels != 3 && channels != 4) ||
      pixels.size() != std::size_t{size.width} * size.height * static_cast<std::size_t>(channels)) {
    return std::unexpected(PdfiumFailure{"FPDFBitmap_CreateEx", "bitmap size out of range"});
  }
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  const int format = channels == 4 ? FPDFBitmap_BGRA : FPDFBitmap_BGR;
  // Worked out in a wider type, since a row can pass the int range when its width doesn't: 2^30
  // pixels of 4 bytes make 2^32. Such a row yields no bitmap and the failure below.
  const long long row = static_cast<long long>(w) * channels;
  // PDFium draws into the caller's rows; with the reversed byte order they
  // come out red first.
  FPDF_BITMAP bitmap = row > std::numeric_limits<int>::max()
                           ? nullptr
                           : api.FPDFBitmap_CreateEx(w, h, format, pixels.data(), static_cast<int>(row));
  if (bitmap == nullptr) return std::unexpected(PdfiumFailure{"FPDFBitmap_CreateEx", "bitmap not created"});
  // Frees the bitmap handle on every return. The pixels belong to the caller and stay.
  std::unique_ptr<fpdf_bitmap_t__, void (*)(FPDF_BITMAP)> hold(bitmap, api.FPDFBitmap_Destroy);
  // Fills with opaque white first. A page paints no background of its own, and the caller may pass
  // a buffer that still holds an earlier page.
  if (!api.FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF)) {
    return std::unexpected(PdfiumFailure{"FPDFBitmap_FillRect", "fill failed"});
  }
  // The scale comes from PDFium's own page size, so the page fills the bitmap even though the
  // pixel size was rounded down: 612 points onto 2550 pixels is about 4.17. Width and height are
  // scaled apart and can differ slightly.
  const FS_MATRIX matrix{static_cast<float>(w / page_width), 0, 0, static_cast<float>(h / page_height), 0, 0};
  const FS_RECTF clip{0, 0, static_cast<float>(w), static_cast<float>(h)};
  // This call returns nothing, so the tests after it cover the bitmap's layout, not whether the
  // drawing was completed.
  api.FPDF_RenderPageBitmapWithMatrix(bitmap, page, &matrix, &clip, FPDF_REVERSE_BYTE_ORDER);

  const int got_w = api.FPDFBitmap_GetWidth(bitmap);
  const int got_h = api.FPDFBitmap_GetHeight(bitmap);
  const int got_format = api.FPDFBitmap_GetFormat(bitmap);
  const int stride = api.FPDFBitmap_GetStride(bitmap);
  const auto* buffer = static_cast<const std::uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap));
  // The caller reads its own buffer as packed rows. Another stride, format or address would mean
  // that the pixels aren't laid out that way.
  if (got_w != w || got_h != h || got_format != format || buffer != pixels.data() || stride != row) {
    return std::unexpected(PdfiumFailure{"FPDFBitmap_GetBuffer", "bitmap buffer shorter than its rows"});
  }
  return {};
}

std::expected<PageRaster, PdfiumFailure> render_page_to_rgba(const PdfiumApi& api, FPDF_PAGE page,
                                                             const RenderSize& size) {
  // With both sides below 2^31, the product times 4 in the next test stays below 2^64 and can't
  // wrap.
  if (size.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      size.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(PdfiumFailure{"FPDFBitmap_CreateEx", "bitmap size out of range"});
  }
  // PDFium's bitmaps hold at most 2^31 - 1 bytes.
  if (std::uint64_t{size.width} * size.height * 4 > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(PdfiumFailure{"FPDFBitmap_CreateEx", "bitmap not created"});
  }
  PageRaster raster{size.width, size.height, {}};
  // The exact length that render_page_into demands for four channels.
  raster.rgba.resize(std::size_t{size.width} * size.height * 4);
  auto rendered = render_page_into(api, page, size, 4, raster.rgba);
  if (!rendered) return std::unexpected(std::move(rendered).error());
  return raster;
}

// Proves that PDFium can open the bytes, load the first page and draw it small. The pixels
// themselves aren't compared with anything.
core::Result<void> check_pdf_renders(const PdfiumHandle& handle, const PdfBudget& budget,
                                     std::span<const std::uint8_t> bytes, const fs::path& path) {
  // The document is this call's own: checks of other files draw beside it
  // where the library allows.
  auto guard = QV_TRY(wait_for_pdfium(handle, budget, path, true));
  const PdfiumApi& api = handle.api();
  // Document and page are declared after the guard, so they are closed in reverse order, page
  // first, while the lock is still held.
  auto document = PdfiumDocument::open(api, bytes);
  if (!document) return std::unexpected(pdfium_error(path, document.error()));
  auto page = load_page(api, *document, 0);
  if (!page) return std::unexpected(pdfium_error(path, page.error()));
  // At 72 DPI one point is one pixel. The budget is charged for this size, though the drawing
  // below may be smaller.
  const RenderSize full = QV_TRY(pdf_render_dimensions(budget, path, api.FPDF_GetPageWidthF(page->get()),
                                                       api.FPDF_GetPageHeightF(page->get()), 72.0));
  // Brings the longer side down to 256 pixels and doesn't enlarge a smaller page: 612 by 792
  // becomes about 197 by 256.
  const double k = std::min(256.0 / std::max(full.width, full.height), 1.0);
  const RenderSize check{std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(full.width * k)), 1),
                         std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(full.height * k)), 1), full.dpi};
  auto raster = render_page_to_rgba(api, page->get(), check);
  if (!raster) {
    // A page that opens but can't be drawn fails validation, while the earlier failures to open or
    // load are decode errors.
    return std::unexpected(core::pdf_error(ErrorKind::ValidationFailed, path,
                                           pdfium_failure_description(raster.error())));
  }
  // The pixels are freed at once, as only the success of the drawing mattered.
  raster->rgba = {};
  return core::pdf_check_deadline(budget, path);
}

core::Result<std::string> pdf_page_visible_text(const PdfiumApi& api, FPDF_TEXTPAGE text_page,
                                                const core::PdfDocument& document, core::PdfObjectId page,
                                                const PdfBudget& budget, const fs::path& path) {
  const core::PdfBoxRect box = QV_TRY(core::pdf_visible_text_box(document, page, budget, path));
  const int count = api.FPDFText_CountChars(text_page);
  // Charged before the text is fetched, and for each character of the page, also those outside the
  // box. A negative count is taken as zero.
  QV_TRY(core::pdf_charge_allocation(budget, static_cast<std::uint64_t>(std::max(count, 0)) * 512, path));
  const double left = box[0], bottom = box[1], right = box[2], top = box[3];
  // The first call has no buffer and only asks how many UTF-16 units there are; the second fills
  // them. The top edge goes in before the bottom one, unlike in the box.
  const int units = api.FPDFText_GetBoundedText(text_page, left, top, right, bottom, nullptr, 0);
  if (units <= 0) return std::string();
  std::vector<unsigned short> utf16(static_cast<std::size_t>(units) + 1);
  const int got = api.FPDFText_GetBoundedText(text_page, left, top, right, bottom, utf16.data(), units);
  // Cut to what the second call delivered, so that unfilled units and the spare one don't become
  // text.
  utf16.resize(static_cast<std::size_t>(std::clamp(got, 0, units)));
  std::string text;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // A surrogate pair makes one character: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // second unit is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

namespace {

// Encodes one page's pixels (RGBA for PNG, RGB for JPEG) into its staged
// file, charging every write against the job's one running output count.
core::Result<void> write_page_image(const core::PixelImage& image, bool png, const fs::path& file,
                                    const PdfBudget& budget, std::uint64_t& job_bytes) {
  // O_EXCL makes the call fail if the file already exists, so a staged page can't overwrite
  // another.
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    return std::unexpected(core::error_from_io("create PDF page image", file, core::IoError::from_errno(errno), true));
  }
  // Neither a byte limit nor a deadline is set on the output itself; the check installed below
  // does the limiting.
  core::BoundedOutput bounded(file, fd.get(), std::numeric_limits<std::uint64_t>::max(), nullptr,
                              core::MonotonicInstant::max());
  const std::uint64_t before = job_bytes;
  bounded.set_write_check([&budget, &file, before](std::uint64_t position, std::size_t request)
                              -> core::IoResult<void> {
    // The position counts this file only, so the bytes of earlier pages are added: 1000 before,
    // 200 written and 50 asked for charge 1250. Saturating sums keep an overflow from looking
    // small.
    const std::uint64_t total = core::pdf_saturating_add(core::pdf_saturating_add(before, position), request);
    if (auto charged = core::pdf_charge_output_bytes(budget, total, file); !charged) {
      return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(charged).error()));
    }
    return {};
  });
  core::BufferedOutput out(8192, std::move(bounded));
  core::Result<core::IccOutcome> encoded =
      png ? core::encode_png(out, image, std::nullopt, file) : core::encode_jpeg(out, 90, image, std::nullopt, file);
  if (!encoded) return std::unexpected(std::move(encoded).error());
  // Up to 8192 bytes may still sit in the buffer. They must be flushed before the position is
  // read, or the job's total would come out short.
  if (auto flushed = out.flush(); !flushed) return std::unexpected(core::pdf_io_error(flushed.error(), file));
  job_bytes = core::pdf_saturating_add(before, out.output().position());
  return {};
}

}  // namespace

core::Result<core::EngineOutput> render_pdf_pages(const PdfEngineState& engine, const core::PlannedJob& job,
                                                  core::JobContext& context, const PdfBudget& budget,
                                                  PageImageUse use) {
  if (job.inputs.empty()) {
    return std::unexpected(core::pdf_error(ErrorKind::InvalidOptions, job.destination, "missing PDF source"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const fs::path& path = source.path;
  if (!engine.pdfium) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, kPdfiumNotInstalled));
  }
  const core::PdfSource source_bytes = QV_TRY(core::open_pdf_source(budget, source));
  const std::span<const std::uint8_t> bytes = source_bytes->bytes();
  // Parsing and the page checks finish before the lock is taken, so other PDFium users don't wait
  // for them.
  const core::PdfDocument document = QV_TRY(core::load_pdf_document(source_bytes, budget, path));
  note_repaired_source(context, document, path);
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  QV_TRY(core::pdf_check_page_streams(document, pages, budget, path));

  const PdfiumHandle& handle = *engine.pdfium;
  const PdfiumApi& api = handle.api();
  // Held until the function returns, through the writing of the last page or the whole text job.
  auto guard = QV_TRY(lock_pdfium(handle, budget, path));
  auto pdfium_document = PdfiumDocument::open(api, bytes);
  if (!pdfium_document) return std::unexpected(pdfium_error(path, pdfium_document.error()));
  // From here a drawing may stop early without reporting it, which is why the deadline is checked
  // again after each page.
  pdfium_document->stop_with(budget);
  const int counted = pdfium_document->page_count();
  // Page i is sized from the core parser's list and drawn by PDFium's index, so the two must agree
  // on how many pages there are.
  if (counted < 0 || static_cast<std::size_t>(counted) != pages.size()) {
    return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "PDF parsers disagree on page count"));
  }

  const std::string_view id = job.operation->id;
  if (id == "convert.pdf.txt" || id == "convert.pdf.md" || id == "convert.pdf.html") {
    return write_pdf_text_job(engine, job, context, budget, *pdfium_document, document, pages);
  }
  const bool png = id == "convert.pdf.png";
  if (!png && id != "convert.pdf.jpg") {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, "PDF operation is unavailable"));
  }
  const std::string_view extension = png ? "png" : "jpg";
  const bool publish = use == PageImageUse::Publish;
  // Staged beside the given job's destination, also when it runs nested
  // under another job's context.
  std::optional<core::StagedOutputs> staged;
  if (publish) {
    const core::PlannedJob* outer = context.plan;
    context.plan = &job;
    auto staging = core::stage_output_directory(context);
    // The outer plan is put back before the result is looked at, so a failed staging can't leave
    // the context pointing at this job.
    context.plan = outer;
    staged = QV_TRY(std::move(staging));
  }
  const std::uint64_t total = pages.size();
  std::uint64_t job_bytes = 0;
  // A page is encoded and written on a thread of its own while the next one
  // renders: one page in flight, into the other of two pixel buffers. Files
  // are written, and failures met, in page order.
  std::array<core::PixelImage, 2> images;
  // Declared after the pixel buffers and the byte count that the writer uses. The destructor of a
  // std::async future waits for its task, so on an early return the thread ends before they are
  // destroyed.
  std::future<core::Result<void>> writing;
  float written_fraction = 0;
  const auto finish_writing = [&]() -> core::Result<void> {
    if (!writing.valid()) return {};
    // get() empties the future, so a second call finds nothing to wait for and one failure isn't
    // reported twice.
    QV_TRY(writing.get());
    if (std::isfinite(written_fraction)) {
      // Capped below 1, so that written pages alone don't show the job as finished.
      core::job_report_fraction(context, core::JobStage::Encode, std::min(written_fraction, 0.94F));
    }
    return {};
  };
  const auto render_pages = [&]() -> core::Result<void> {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
      auto page = load_page(api, *pdfium_document, static_cast<int>(i));
      if (!page) return std::unexpected(pdfium_error(path, page.error()));
      const core::PdfPageSize points = QV_TRY(core::pdf_page_size(document, pages[i], budget, path));
      const RenderSize size = QV_TRY(pdf_render_dimensions(budget, path, points.width, points.height, 300.0));
      // The margin below 300 absorbs rounding from dividing by 72 and multiplying back, so an
      // unreduced page gets no note.
      if (size.dpi < 299.999) {
        context.job_notes.push_back(core::ReportNote{
            core::ReportNoteCode::LossyConversion,
            fmt::format("Page {} rendered at {:.1f} DPI to stay within limits", i + 1, size.dpi)});
      }
      // A proof draws every page into the one buffer.
      core::PixelImage& image = images[publish ? i % 2 : 0];
      // A proof needs no alpha byte: it draws the same colours in three.
      const bool rgba = png && publish;
      // JPEG takes three channels in either use; only a PNG that will be written gets four.
      image.layout = rgba ? core::PixelLayout::Rgba8 : core::PixelLayout::Rgb8;
      image.width = size.width;
      image.height = size.height;
      std::vector<std::uint8_t>& pixels = image.bytes();
      // The two vectors live across pages, so their memory is reused when the next page isn't
      // larger.
      pixels.resize(std::size_t{size.width} * size.height * (rgba ? 4 : 3));
      if (auto rendered = render_page_into(api, page->get(), size, rgba ? 4 : 3, pixels); !rendered) {
        return std::unexpected(pdfium_error(path, rendered.error()));
      }
      // A drawing the budget stopped is not the page.
      QV_TRY(core::pdf_check_deadline(budget, path));
      // What the renderer read of the mapped source goes back to the page cache.
      source_bytes->release_all();
      // A proof ends here for each page: drawn and checked against the deadline, with nothing
      // staged or written.
      if (!publish) continue;
      const std::string name = pdf_numbered_output_name(path, i + 1, total, extension);
      // The expected pixel size is recorded with the file's entry, before the file exists.
      fs::path file = QV_TRY(core::validate_staged_manifest(
          *staged, name, png ? "png" : "jpg", core::BuiltInValidator{true, size.width, size.height}));
      // Waits for the page before. That keeps one writer at a time on job_bytes and frees the
      // buffer the next page will draw into: page 2 reuses that of page 0 only after page 0 is
      // written.
      QV_TRY(finish_writing());
      // Set after the wait, since finish_writing reports this value for the page whose writing has
      // just ended.
      written_fraction = static_cast<float>(i + 1) / static_cast<float>(total);
      writing = std::async(std::launch::async, [&image, png, file = std::move(file), &budget, &job_bytes] {
        return write_page_image(image, png, file, budget, job_bytes);
      });
    }
    return {};
  };
  if (auto rendered = render_pages(); !rendered) {
    // An earlier page may still be writing when a later one fails to draw. Its failure comes first
    // in page order and is returned instead.
    QV_TRY(finish_writing());
    return std::unexpected(std::move(rendered).error());
  }
  // The last page has no successor to wait for it, and the staged files may be handed over only
  // once it is written.
  QV_TRY(finish_writing());
  if (!publish) return core::EngineOutput(core::ActionOutputs{});
  return core::EngineOutput(core::StagedFilesOutput{std::move(*staged)});
}

}  // namespace quorvanta::engines::pdf
