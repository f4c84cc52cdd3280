/*
 * Turns the pages of a PDF into plain text, Markdown or HTML and stages the result as one file.
 * write_pdf_text_job drives this: extract_pdf_text goes through the pages in order, uses a page's
 * own text where it is readable and otherwise renders the page for recognition, and the joined
 * text is staged with a validator that reads it back. A PdfTextScan travels along and gathers
 * which pages lacked text and what recognized them. pdf_text_notes has to run after the last page,
 * because it turns that record into job notes or into the failure for a document without text.
 */
#include "engines/pdf/pdf_text.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <set>

#include "core/catalog/operation_record.h"
#include "core/error/utf8.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_page_geometry.h"
#include "engines/pdf/pdf_engine.h"
#include "ocr/ocr_outcome.h"
#include "ocr/ocr_service.h"
#include "ocr/ocr_text.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;

namespace {

// Only finite values above 0 count; 12 for none.
double median(std::vector<double> values) {
  // Column changes and turned lines give drops of 0 or less, which would pull the usual line gap
  // down if they stayed in.
  std::erase_if(values, [](double v) { return !std::isfinite(v) || !(v > 0); });
  if (values.empty()) return 12.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // With 10, 12, 14 and 30 left, the result is 13, halfway between the middle two.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The size most of the page's characters have: the median of the line sizes,
// each line counted once per byte of its text.
double body_size(const std::vector<PdfReadingLine>& lines) {
  std::vector<std::pair<double, std::size_t>> sizes;
  std::size_t total = 0;
  for (const PdfReadingLine& line : lines) {
    if (!std::isfinite(line.size) || !(line.size > 0)) continue;
    sizes.emplace_back(line.size, line.text.size());
    total += line.text.size();
  }
  if (sizes.empty()) return 12.0;
  std::sort(sizes.begin(), sizes.end());
  std::size_t seen = 0;
  for (const auto& [size, weight] : sizes) {
    seen += weight;
    // Stops at the first size whose running weight reaches half the total. With 60 bytes at size
    // 10 and 20 bytes at size 24, the first step gives 120 against 80 and returns 10, so a large
    // title does not move the body size.
    if (2 * seen >= total) return size;
  }
  return sizes.back().first;
}

// How far `next` lies below `line` in the reading, in page units; 0 or less
// when it does not follow below it on the same course (another column, a
// turned line).
double drop_to(const PdfReadingLine& line, const PdfReadingLine& next) {
  if (!same_direction(line, next)) return 0;
  // A lower line has the smaller across: 700 followed by 688 is a drop of 12.
  return line.across - next.across;
}

// The outcome comes back through result, and the allocation, four times the length, is charged
// only when the output charge has passed.
void charge_text(const PdfBudget& budget, std::uint64_t length, const fs::path& path, core::Result<void>& result) {
  result = core::pdf_charge_output_bytes(budget, length, path);
  if (result) result = core::pdf_charge_allocation(budget, core::pdf_saturating_mul(length, 4), path);
}

}  // namespace

std::string ocr_backend_name(const ocr::BackendIdentity& backend) {
  if (std::holds_alternative<ocr::TesseractBackend>(backend)) return "Tesseract";
  if (std::holds_alternative<ocr::VisionBackend>(backend)) return "Apple Vision";
  return "Unavailable";
}

// A missing language parameter and one that holds no text both fall back to "eng".
std::string pdf_job_language(const core::PlannedJob& job) {
  const core::ParamValue* value = core::params_lookup(job.params, "language");
  if (value != nullptr) {
    if (const std::string* text = value->as_any_text()) return *text;
  }
  return "eng";
}

namespace {

// Keeps its own copy of the text, because validate is called through the staged file after the
// string that was written has been moved away. The comparison itself is in
// validate_pdf_text_output.
class TextOutputValidator final : public core::FileValidator {
 public:
  TextOutputValidator(std::string written, PdfBudget budget) : written_(std::move(written)), budget_(std::move(budget)) {}
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return validate_pdf_text_output(fd, path, budget_, written_);
  }

 private:
  std::string written_;
  PdfBudget budget_;
};

}  // namespace

// The page is counted before recognition is tried, so pages_without_text also covers pages that
// are recognized afterwards. Without a service the answer is an empty optional, not an error: the
// page stays empty, the job goes on, and ocr_unavailable lets pdf_text_notes report it.
core::Result<std::optional<ocr::OcrPage>> recognize_page_without_text(
    const PdfEngineState& engine, PdfTextScan& scan, core::JobContext& context, const PdfBudget& budget,
    const PdfiumApi& api, FPDF_PAGE page, std::uint32_t index, const core::PdfPageSize& points,
    const std::string& language, const fs::path& path) {
  ++scan.pages_without_text;
  if (!ocr_service_available(engine)) {
    scan.ocr_unavailable = true;
    return std::nullopt;
  }
  return QV_TRY(recognize_pdf_page(engine, context, budget, api, page, index, points, language, path)).page;
}

core::Result<PdfOcrRaster> render_pdf_page_for_ocr(const PdfBudget& budget, const PdfiumApi& api, FPDF_PAGE page,
                                                   std::uint32_t index, const core::PdfPageSize& points,
                                                   const fs::path& path) {
  // Aims at 300 dpi but no more than 25 million pixels. A page of 1200 by 1200 points just reaches
  // 300; one of 2400 by 2400 points comes down to 150, which is 5000 by 5000 pixels.
  const double wished = std::min(72.0 * std::sqrt(25'000'000.0 / (points.width * points.height)), 300.0);
  const RenderSize size = QV_TRY(pdf_render_dimensions(budget, path, points.width, points.height, wished));
  auto raster = render_page_to_rgba(api, page, size);
  if (!raster) return std::unexpected(pdfium_error(path, raster.error()));
  // Rendering can take long, so the deadline is looked at again before the pixels are handed on.
  QV_TRY(core::pdf_check_deadline(budget, path));
  PdfOcrRaster rendered{{}, size};
  ocr::OcrPageImage& image = rendered.image;
  image.form = ocr::OcrPixelForm::rgba8;
  image.pixels = std::move(raster->rgba);
  image.page_index = index;
  image.width = raster->width;
  image.height = raster->height;
  // Reports the resolution that pdf_render_dimensions settled on, not the wished one, and never 0:
  // a value of 0.4 rounds to 0 and is raised to 1.
  image.dpi = static_cast<std::uint32_t>(std::max(std::lround(size.dpi), 1L));
  return rendered;
}

// Uses engine.ocr without testing it, so a caller first asks ocr_service_available, as
// recognize_page_without_text does. The image is moved in and is gone from the caller afterwards.
ocr::OcrPage recognize_pdf_raster(const PdfEngineState& engine, core::JobContext& context, ocr::OcrPageImage image,
                                  const std::string& language) {
  ocr::OcrRequest request;
  request.languages = {language};
  return engine.ocr->recognize_page(std::move(image), std::move(request), context);
}

// The deadlines come before the recognizer's own failure, so a recognition that ran out of time is
// reported as that and not as a recognition error.
core::Result<void> check_pdf_page_recognition(const core::JobContext& context, const PdfBudget& budget,
                                              const ocr::OcrPage& recognized, const std::string& language,
                                              const fs::path& path) {
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::pdf_check_deadline(budget, path));
  if (auto failure = ocr::ocr_error_user_text(recognized, language, path)) return std::unexpected(std::move(*failure));
  return {};
}

core::Result<RecognizedPdfPage> recognize_pdf_page(const PdfEngineState& engine, core::JobContext& context,
                                              const PdfBudget& budget, const PdfiumApi& api, FPDF_PAGE page,
                                              std::uint32_t index, const core::PdfPageSize& points,
                                              const std::string& language, const fs::path& path) {
  QV_TRY(core::check_job_deadline(context));
  PdfOcrRaster raster = QV_TRY(render_pdf_page_for_ocr(budget, api, page, index, points, path));
  ocr::OcrPage recognized = recognize_pdf_raster(engine, context, std::move(raster.image), language);
  QV_TRY(check_pdf_page_recognition(context, budget, recognized, language, path));
  // Only the image was moved out of raster; its size is still valid and tells the caller which
  // raster the recognized page belongs to.
  return RecognizedPdfPage{std::move(recognized), raster.size};
}

std::string ocr_page_form_text(PdfTextScan& scan, const ocr::OcrPage& recognized, PdfTextForm form) {
  std::vector<std::string> blocks;
  for (const std::string& paragraph : ocr::ocr_page_to_text(recognized)) {
    const std::string_view trimmed = core::trim_unicode_white_space(paragraph);
    if (!trimmed.empty()) blocks.emplace_back(trimmed);
  }
  // Recognition that yields only white space leaves the scan untouched: the page is not counted as
  // recognized, and found_text stays as it was.
  if (blocks.empty()) return std::string();
  scan.found_text = true;
  ++scan.recognized_pages[ocr_backend_name(recognized.backend)];
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // For blocks A and B, Plain puts a blank line between them and none at the end, while Markdown
    // ends each block with one. That is why write_pdf_text_job adds separators between pages for
    // Plain only.
    switch (form) {
      case PdfTextForm::Plain: out += (i > 0 ? "\n\n" : "") + blocks[i]; break;
      case PdfTextForm::Markdown: out += escape_markdown_text(blocks[i]) + "\n\n"; break;
      case PdfTextForm::Html: out += "<p>" + escape_html_text(blocks[i]) + "</p>\n"; break;
    }
  }
  return out;
}

namespace {

// True for an empty string as well, so callers test the length first. The cast matters because
// std::isalpha is undefined for negative char values.
bool language_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}
bool language_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Recovery wins over the operation's id and gives Markdown; an id that matches neither conversion
// gives plain text.
PdfTextForm pdf_text_form(std::string_view operation_id, bool recovery) {
  if (recovery || operation_id == "convert.pdf.md") return PdfTextForm::Markdown;
  if (operation_id == "convert.pdf.html") return PdfTextForm::Html;
  return PdfTextForm::Plain;
}

// Goes through the input once, so the ampersand of an entity just written is not escaped again.
// Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Escapes these characters wherever they stand, not only where Markdown would read them as markup:
// 1.5-2 becomes 1\.5\-2.
std::string escape_markdown_text(std::string_view text) {
  constexpr std::string_view kSpecial = "\\`*_{}[]<>#+-.!|";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Makes two passes over the lines. The first takes the page's own measures: body size, usual line
// gap and heading sizes. The second writes the lines as headings or paragraphs by those measures,
// so the same font size can be a heading on one page and body text on another.
core::Result<std::string> pdf_page_layout_text(const std::vector<PdfReadingLine>& lines, PdfTextForm form,
                                               const PdfBudget& budget, const fs::path& path) {
  const double body = body_size(lines);

  std::vector<double> drops;
  // Written as k + 1 < size because size - 1 would wrap round for a page without lines.
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) drops.push_back(drop_to(lines[k], lines[k + 1]));
  const double gap = median(drops);

  std::vector<double> heading_sizes;
  for (const PdfReadingLine& line : lines) {
    if (line.size >= 1.3 * body) heading_sizes.push_back(line.size);
  }
  std::sort(heading_sizes.begin(), heading_sizes.end(), std::greater<>());
  std::vector<double> levels;
  for (double size : heading_sizes) {
    // Sizes arrive from largest to smallest, and one within 0.5 of the last level joins it. With a
    // body size of 10, lines of 24, 23.8, 18 and 14 give the levels 24, 18 and 14.
    if (levels.empty() || std::fabs(levels.back() - size) >= 0.5) levels.push_back(size);
  }

  const bool html = form == PdfTextForm::Html;
  const std::string_view terminator = html ? "</p>\n" : "\n\n";
  const auto escape = [html](std::string_view text) { return html ? escape_html_text(text) : escape_markdown_text(text); };
  std::string out;
  bool open = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const PdfReadingLine& line = lines[k];
    const std::string_view text = core::trim_unicode_white_space(line.text);
    if (text.empty()) continue;
    std::optional<std::size_t> level;
    for (std::size_t h = 0; h < levels.size(); ++h) {
      if (std::fabs(line.size - levels[h]) < 0.5) {
        // Levels past the third share the third: indexes 0, 1, 2 and 3 become headings 1, 2, 3 and
        // 3.
        level = std::min<std::size_t>(h, 2) + 1;
        break;
      }
    }
    // A paragraph goes on while its lines follow one another down the same
    // course, no further apart than one and a half of the page's usual line
    // gap; a line elsewhere (the top of the next column, a turned caption)
    // starts another one.
    const bool follows = k > 0 && drop_to(lines[k - 1], line) > 0 && drop_to(lines[k - 1], line) <= 1.5 * gap;
    if (level) {
      if (open) out += terminator;
      if (html) {
        out += fmt::format("<h{}>{}</h{}>\n", *level, escape_html_text(text), *level);
      } else {
        out += fmt::format("{} {}\n\n", std::string(*level, '#'), escape_markdown_text(text));
      }
      // The next body line then opens a paragraph of its own, however close it lies to the
      // heading.
      open = false;
    } else if (open && !follows) {
      // One paragraph closes and another opens in the same step, so open stays true.
      out += terminator;
      out += (html ? "<p>" : "") + escape(text);
    } else if (open) {
      out += "\n" + escape(text);
    } else {
      out += (html ? "<p>" : "") + escape(text);
      open = true;
    }
    core::Result<void> charged;
    // The charge is given the whole length so far, not what this line added.
    charge_text(budget, out.size(), path, charged);
    QV_TRY(std::move(charged));
  }
  // A paragraph that runs to the last line has not been closed yet.
  if (open) out += terminator;
  return out;
}

// Gives one entry per page, empty where nothing was read, so an index into result.pages is a page
// index. The first error ends the whole extraction. Unlike write_pdf_text_job, it accepts a job
// without an operation and then uses the form for an empty id.
core::Result<PdfTextExtraction> extract_pdf_text(const PdfEngineState& engine, const core::PlannedJob& job,
                                                 bool recovery, core::JobContext& context, const PdfBudget& budget,
                                                 const PdfiumDocument& pdfium, const core::PdfDocument& document,
                                                 const std::vector<core::PdfObjectId>& pages) {
  const fs::path path = job.inputs.front().path;
  const PdfTextForm form = pdf_text_form(job.operation != nullptr ? job.operation->id : "", recovery);
  const std::uint64_t n = pages.size();
  if (n > kMaxTextPages) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "Text extraction is limited to 500 pages per job"));
  }
  const std::string language = pdf_job_language(job);
  const PdfiumApi& api = engine.pdfium->api();
  PdfTextScan scan;
  PdfTextExtraction result;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    core::job_report_fraction(context, core::JobStage::Transform, 0.40F);
    auto page = load_reading_page(api, pdfium, static_cast<int>(i));
    if (!page) return std::unexpected(pdfium_error(path, page.error()));
    // Declared after page and therefore destroyed before it, since PDFium wants a text page closed
    // before the page it was loaded from.
    PdfiumTextPagePtr text_page(api.FPDFText_LoadPage(page->get()), PdfiumTextPageCloser{&api});
    if (!text_page) {
      // A reading the budget stopped says so.
      QV_TRY(core::pdf_check_deadline(budget, path));
      return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_LoadPage", "text page not loaded"}));
    }
    // PDFium answers -1 on failure, which would turn into a huge unsigned number in the charge
    // below.
    const int count = std::max(api.FPDFText_CountChars(text_page.get()), 0);
    QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(static_cast<std::uint64_t>(count), 512), path));
    const std::string own = QV_TRY(pdf_page_visible_text(api, text_page.get(), document, pages[i], budget, path));
    if (own.size() > kMaxPageTextBytes) {
      return std::unexpected(core::pdf_error(ErrorKind::LimitsExceeded, path, "PDF text exceeds the per-page limit"));
    }
    std::string text;
    const std::string_view trimmed = core::trim_unicode_white_space(own);
    // What counts is whether the page's text is readable, not whether it has characters, so a page
    // with unusable text goes to recognition too.
    if (readable_text(trimmed)) {
      scan.found_text = true;
      if (form == PdfTextForm::Plain) {
        // Plain text needs no lines or sizes, so the reading layout is worked out for Markdown and
        // HTML only.
        text = std::string(trimmed);
      } else {
        const core::PdfBoxRect box = QV_TRY(core::pdf_visible_text_box(document, pages[i], budget, path));
        const std::vector<PdfReadingLine> lines = QV_TRY(pdf_page_reading(api, text_page.get(), box, budget, path));
        text = QV_TRY(pdf_page_layout_text(lines, form, budget, path));
      }
    } else {
      const core::PdfPageSize points = QV_TRY(core::pdf_page_size(document, pages[i], budget, path));
      const std::optional<ocr::OcrPage> recognized =
          QV_TRY(recognize_page_without_text(engine, scan, context, budget, api, page->get(),
                                             static_cast<std::uint32_t>(i), points, language, path));
      if (recognized) text = ocr_page_form_text(scan, *recognized, form);
    }
    // Adds up over the pages, so many small pages meet the same output limit as one large page.
    total = core::pdf_saturating_add(total, text.size());
    QV_TRY(core::pdf_charge_output_bytes(budget, total, path));
    QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(total, 4), path));
    result.pages.push_back(std::move(text));
    const float f = static_cast<float>(i + 1) / static_cast<float>(n);
    // The last page would report 1.0 but is held at 0.94, since the output is still to be written
    // when this loop ends.
    if (std::isfinite(f)) core::job_report_fraction(context, core::JobStage::Transform, std::min(f, 0.94F));
  }
  // Fails when no page gave any text, so a document without text ends here before a file is
  // staged.
  QV_TRY(pdf_text_notes(scan, context, path));
  result.ocr_used = !scan.recognized_pages.empty();
  return result;
}

// Notes are added before the check for missing text, so they are in the context even when the
// result is an error.
core::Result<void> pdf_text_notes(const PdfTextScan& scan, core::JobContext& context, const fs::path& path) {
  std::uint64_t recognized = 0;
  for (const auto& [backend, pages] : scan.recognized_pages) {
    context.job_notes.push_back(core::ReportNote{
        core::ReportNoteCode::Other,
        fmt::format("Recognized text on {} {} ({})", pages, pages == 1 ? "page" : "pages", backend)});
    recognized = core::pdf_saturating_add(recognized, pages);
  }
  if (recognized > 0) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, "Recognized text can contain mistakes."});
  }
  // pages_without_text includes recognized pages, so it stands for ignored pages only when there
  // was no recognition service.
  if (scan.ocr_unavailable) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, std::string(kNoTextRecognition)});
    if (scan.pages_without_text > 0) {
      context.job_notes.push_back(core::ReportNote{
          core::ReportNoteCode::PagesIgnored,
          fmt::format("{} pages have no selectable text (scanned?)", scan.pages_without_text)});
    }
  }
  if (!scan.found_text) {
    return std::unexpected(core::pdf_error(
        ErrorKind::UnsupportedInput, path,
        scan.ocr_unavailable ? "This PDF has no selectable text, and text recognition isn't included in this build."
                             : "No text found in this PDF"));
  }
  return {};
}

// The extension is looked up first, so an unknown one fails before a file is staged. The text has
// to be written before it is moved into the validator, as the span points into it.
core::Result<core::StagedFile> write_pdf_text_output(core::JobContext& context, const PdfBudget& budget,
                                                     const fs::path& path, std::string_view extension,
                                                     std::string text) {
  QV_TRY(pdf_lookup_output_format(extension, path));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, extension));
  QV_TRY(core::write_pdf_output(
      budget, staged.file.fd(),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), path));
  staged.validator = core::CustomValidator{std::make_shared<const TextOutputValidator>(std::move(text), budget)};
  return staged;
}

core::Result<void> validate_pdf_text_output(int fd, const fs::path& path, const PdfBudget& budget,
                                            std::string_view written) {
  // Writing left the file offset at the end, and the reading below would otherwise start there.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return std::unexpected(
        core::error_from_io("rewind PDF text validation", path, core::IoError::from_errno(errno), true));
  }
  const std::uint64_t limit = std::min(budget.allocation_limit / 4, budget.output_byte_limit);
  const std::vector<std::uint8_t> bytes = QV_TRY(core::read_pdf_bounded(budget, fd, limit, path));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const auto fault = core::find_utf8_fault(text)) {
    return std::unexpected(core::pdf_error(ErrorKind::ValidationFailed, path, core::utf8_fault_text(*fault)));
  }
  // Blank text fails even when it equals what was written, so an empty result is never accepted.
  if (core::trim_unicode_white_space(text).empty() || text != written) {
    return std::unexpected(core::pdf_error(ErrorKind::ValidationFailed, path, kTextChangedDetail));
  }
  return {};
}

// Checks the form of a BCP 47 tag, not whether its subtags are registered, and returns it in its
// own spelling. One index moves through the parts in the grammar's order, each optional step
// advancing only on a match. zh-cmn-Hans-CN passes as language, extended language, script and
// region; in en-US-Latn the script comes too late, stays unread and fails the tag.
std::optional<std::string> valid_language_tag(std::optional<std::string_view> tag) {
  if (!tag || tag->size() >= 64) return std::nullopt;
  if (std::any_of(tag->begin(), tag->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  static constexpr std::string_view kIrregular[] = {
      "i-ami",   "i-bnn",   "i-default", "i-enochian", "i-hak",     "i-klingon", "i-lux",     "i-mingo",   "i-navajo",
      "i-pwn",   "i-tao",   "i-tay",     "i-tsu",      "en-gb-oed", "sgn-be-fr", "sgn-be-nl", "sgn-ch-de"};
  const std::string lower = lower_ascii(*tag);
  // These have to be matched before the grammar, which would refuse them: i-klingon starts with a
  // single letter, and oed in en-gb-oed fits no step.
  for (std::string_view irregular : kIrregular) {
    if (lower == irregular) return std::string(*tag);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = lower.find('-', start);
    parts.push_back(lower.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  for (const std::string& part : parts) {
    // An empty part comes from an empty tag, a doubled dash or a dash at either end.
    if (part.empty() || part.size() > 8 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  std::size_t i = 0;
  const auto private_use = [&]() {
    // "x" then at least one subtag of 1 to 8 characters, up to the end.
    return parts[i] == "x" && i + 1 < parts.size();
  };
  if (private_use()) return std::string(*tag);
  const std::string& language = parts[i];
  if (language.size() < 2 || !language_letters(language)) return std::nullopt;
  ++i;
  // Only a language of two or three letters can be followed by extended language subtags, at most
  // three of them.
  if (language.size() <= 3) {
    for (int extlang = 0; extlang < 3 && i < parts.size() && parts[i].size() == 3 && language_letters(parts[i]);
         ++extlang) {
      ++i;
    }
  }
  if (i < parts.size() && parts[i].size() == 4 && language_letters(parts[i])) ++i;
  if (i < parts.size() && ((parts[i].size() == 2 && language_letters(parts[i])) ||
                           (parts[i].size() == 3 && language_digits(parts[i])))) {
    ++i;
  }
  std::set<std::string> variants;
  while (i < parts.size() && (parts[i].size() >= 5 ||
                              (parts[i].size() == 4 && std::isdigit(static_cast<unsigned char>(parts[i][0]))))) {
    // A repeated variant makes the tag invalid. The parts are lower case, so a repeat in other
    // letter case is caught too.
    if (!variants.insert(parts[i]).second) return std::nullopt;
    ++i;
  }
  std::set<std::string> singletons;
  while (i < parts.size() && parts[i].size() == 1 && parts[i] != "x") {
    if (!singletons.insert(parts[i]).second) return std::nullopt;
    ++i;
    std::size_t subtags = 0;
    while (i < parts.size() && parts[i].size() >= 2) {
      ++i;
      ++subtags;
    }
    // An extension needs at least one subtag of two or more characters: en-u-co passes, en-u alone
    // does not.
    if (subtags == 0) return std::nullopt;
  }
  if (i < parts.size()) {
    if (!private_use()) return std::nullopt;
    i = parts.size();
  }
  return std::string(*tag);
}

// Needs a job with at least one input and an operation, as both are used without a test.
core::Result<core::EngineOutput> write_pdf_text_job(const PdfEngineState& engine, const core::PlannedJob& job,
                                                    core::JobContext& context, const PdfBudget& budget,
                                                    const PdfiumDocument& pdfium, const core::PdfDocument& document,
                                                    const std::vector<core::PdfObjectId>& pages) {
  const fs::path& path = job.inputs.front().path;
  const std::string_view id = job.operation->id;
  const PdfTextForm form = pdf_text_form(id, false);
  const std::string_view extension = form == PdfTextForm::Plain ? "txt" : form == PdfTextForm::Markdown ? "md" : "html";
  std::string output = form == PdfTextForm::Html ? std::string(kHtmlHead) : std::string();
  PdfTextExtraction extraction = QV_TRY(extract_pdf_text(engine, job, false, context, budget, pdfium, document, pages));
  for (std::size_t i = 0; i < extraction.pages.size(); ++i) {
    // An empty page keeps its separators, so pages A, empty and B are joined with two blank-line
    // breaks between A and B.
    if (form == PdfTextForm::Plain && i > 0) output += "\n\n";
    output += extraction.pages[i];
    QV_TRY(core::pdf_charge_output_and_allocation(budget, output.size(), path));
  }
  if (form != PdfTextForm::Plain) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::LossyConversion, std::string(kLayoutLostNote)});
  }
  if (form == PdfTextForm::Html) output += kHtmlTail;
  const core::PlannedJob* outer = context.plan;
  // Staging gets only the context, so the plan is pointed at this job for that one call. The
  // result is unwrapped after the outer plan is back; otherwise an error would return with the
  // context still pointing at this job.
  context.plan = &job;
  auto staged = write_pdf_text_output(context, budget, path, extension, std::move(output));
  context.plan = outer;
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, QV_TRY(std::move(staged))});
}

}  // namespace quorvanta::engines::pdf
