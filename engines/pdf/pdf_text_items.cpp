/*
 * Turns the one PDF of a job into text boxes per page, in points on the displayed page, either
 * from PDFium's characters or from recognised text. The entry point at the end parses the source
 * twice, with the core reader and with PDFium, and needs both to agree on the page count, since
 * one index addresses both. Each page then takes one of two paths, depending on whether its own
 * text is readable. One scan record and one running size total span the pages; the notes and the
 * source check come after the last page.
 */
#include "engines/pdf/pdf_text_items.h"

#include <algorithm>
#include <cmath>

#include "core/error/utf8.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_streams.h"
#include "core/pdf/pdf_page_tree.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdf_text.h"
#include "engines/pdf/pdf_text_recovery.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;

namespace {

// A page point in the displayed page's space.
std::pair<double, double> to_layout(const core::PdfLayoutGeometry& g, double x, double y) {
  // Moves the origin to the displayed top left corner and scales by the user unit. With a box of
  // 0, 0 to 612, 792 and unit 1, the point (72, 720) becomes (72, 72) unrotated and (720, 72) at
  // 90. Any rotation other than 90, 180 or 270 counts as none.
  const core::PdfPageBox& b = g.box;
  switch (g.rotation) {
    case 90: return {(y - b.y0) * g.user_unit, (x - b.x0) * g.user_unit};
    case 180: return {(b.x1 - x) * g.user_unit, (y - b.y0) * g.user_unit};
    case 270: return {(b.y1 - y) * g.user_unit, (b.x1 - x) * g.user_unit};
    default: return {(x - b.x0) * g.user_unit, (b.y1 - y) * g.user_unit};
  }
}

// A page-space direction on the displayed page (y downwards).
std::pair<double, double> layout_direction(const core::PdfLayoutGeometry& g, double dx, double dy) {
  // The same turns as to_layout without origin or unit, so the two switches must change together.
  // Text running up the page, (0, 1), becomes (1, 0) at 90 and so reads left to right.
  switch (g.rotation) {
    case 90: return {dy, dx};
    case 180: return {-dx, dy};
    case 270: return {-dy, -dx};
    default: return {dx, -dy};
  }
}

// Appends one upright box around the four corners. `counter` and `items` carry over from call to
// call within a page. Blank text returns before its corners are looked at, so a bad box fails the
// page only when it holds text.
core::Result<void> ocr_item_from_box(const std::string& text, const ocr::Quad& quad, const ocr::OcrPage& page,
                                     double scale, std::uint64_t& counter, std::vector<TextItem>& items,
                                     const PdfBudget& budget, const fs::path& path) {
  QV_TRY(core::pdf_check_deadline(budget, path));
  if (core::trim_unicode_white_space(text).empty()) return {};
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (std::size_t i = 0; i < quad.size(); ++i) {
    const ocr::Point& p = quad[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0 || p.x > page.raster_width ||
        p.y > page.raster_height) {
      return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "invalid OCR text box"));
    }
    // The first corner seeds the bounds; otherwise the initial zeros would win each minimum and
    // stretch the box to the raster's top left.
    min_x = i == 0 ? p.x : std::min(min_x, p.x);
    max_x = i == 0 ? p.x : std::max(max_x, p.x);
    min_y = i == 0 ? p.y : std::min(min_y, p.y);
    max_y = i == 0 ? p.y : std::max(max_y, p.y);
  }
  // Counted before the item is stored: exactly 4194304 bytes pass, one more fails the page.
  counter = core::pdf_saturating_add(counter, text.size());
  if (counter > kMaxOcrPageTextBytes) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "Recognized text exceeds the per-page limit"));
  }
  // Charges the page's total so far, this item included, not the increment: a third item bringing
  // the text to 30 bytes asks for 512 * 3 + 4 * 30 = 1656.
  QV_TRY(core::pdf_charge_allocation(
      budget,
      core::pdf_saturating_add(core::pdf_saturating_mul(512, items.size() + 1), core::pdf_saturating_mul(4, counter)),
      path));
  // The box height stands in for a font size, at least one point: at 300 DPI, 50 pixels give 12,
  // while 3 pixels give 0.72 and are raised to 1.
  items.push_back(TextItem{text, min_x * scale, min_y * scale, max_x * scale, max_y * scale,
                           std::max((max_y - min_y) * scale, 1.0), true});
  return {};
}

}  // namespace

// A limit hit at index 2 reads "Page 3: ..."; errors of other kinds pass unchanged.
core::Error prefix_page_number(std::size_t index, core::Error error) {
  if (error.kind == ErrorKind::LimitsExceeded) error.detail = "Page " + std::to_string(index + 1) + ": " + error.detail;
  return error;
}

core::Result<std::vector<TextItem>> ocr_page_items(const ocr::OcrPage& page, const PdfBudget& budget,
                                                   const fs::path& path) {
  // Points per pixel: 300 DPI gives 0.24, so 2550 pixels become 612 points. A DPI of 0 is taken as
  // 1, which avoids dividing by zero.
  const double scale = 72.0 / std::max<double>(page.dpi, 1);
  std::vector<TextItem> items;
  std::uint64_t counter = 0;
  for (const ocr::Block& block : page.blocks) {
    for (const ocr::Line& line : block.lines) {
      // The emptiness test is needed because all_of holds for no tokens, which would drop the
      // line's text. A single token without a word box sends the whole line down the other path,
      // so no text appears twice.
      const bool words = !line.tokens.empty() && std::ranges::all_of(line.tokens, [](const ocr::Token& token) {
        return token.box_precision == ocr::BoxPrecision::word;
      });
      if (words) {
        for (const ocr::Token& token : line.tokens) {
          QV_TRY(ocr_item_from_box(token.text, token.quad, page, scale, counter, items, budget, path));
        }
      } else {
        QV_TRY(ocr_item_from_box(line.text, line.quad, page, scale, counter, items, budget, path));
      }
    }
  }
  return items;
}

core::Result<std::vector<TextItem>> pdfium_positioned_words(const std::vector<PdfReadingLine>& lines,
                                                            const core::PdfLayoutGeometry& geometry,
                                                            const PdfBudget& budget, const fs::path& path) {
  std::vector<TextItem> items;
  const auto add = [&](std::string text, double left, double bottom, double right, double top,
                       double size) -> core::Result<void> {
    QV_TRY(core::pdf_check_deadline(budget, path));
    // Rotation can swap which corner is left or top, so the edges are sorted again after both
    // corners are mapped.
    const auto [ax, ay] = to_layout(geometry, left, bottom);
    const auto [bx, by] = to_layout(geometry, right, top);
    TextItem item{std::move(text), std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by),
                  size * geometry.user_unit, false};
    const bool finite = std::isfinite(item.left) && std::isfinite(item.top) && std::isfinite(item.right) &&
                        std::isfinite(item.bottom) && std::isfinite(item.size);
    // An item with a non-finite edge or no positive size is left out without an error.
    if (!finite || item.size <= 0) return {};
    items.push_back(std::move(item));
    return core::pdf_charge_allocation(budget, core::pdf_saturating_mul(512, items.size() + 1), path);
  };
  for (const PdfReadingLine& line : lines) {
    // Also guards the front() call below, which needs at least one word.
    if (line.words.empty()) continue;
    // A line that does not run left to right on the displayed page (an axis
    // label, a caption turned on its side) is one piece: its words, placed
    // one by one, would stand in rows of their own, out of their order.
    const auto [dx, dy] = layout_direction(geometry, line.cos, line.sin);
    // A tilt of up to about 8 degrees still counts as left to right, as the cosine of 8 degrees is
    // 0.9903.
    if (dx > 0.99) {
      for (const PdfReadingWord& word : line.words) {
        QV_TRY(add(word.text, word.left, word.bottom, word.right, word.top, word.size));
      }
      continue;
    }
    PdfReadingWord all = line.words.front();
    for (const PdfReadingWord& word : line.words) {
      all.left = std::min(all.left, word.left);
      all.bottom = std::min(all.bottom, word.bottom);
      all.right = std::max(all.right, word.right);
      all.top = std::max(all.top, word.top);
    }
    // Only the box comes from the words; text and size are the line's own.
    QV_TRY(add(std::string(core::trim_unicode_white_space(line.text)), all.left, all.bottom, all.right, all.top,
               line.size));
  }
  return items;
}

// Fails as a whole on the first page that fails; no partial result is returned.
core::Result<PdfTextItemsRecovery> recover_pdf_text_with_ocr(const PdfEngine& engine, const core::PlannedJob& plan,
                                                             core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const PdfBudget budget = core::pdf_budget_from_job(context);
  // There may be no source to name here, so the error carries the destination.
  if (plan.inputs.size() != 1) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, plan.destination, "expected one PDF source"));
  }
  const core::IntakeRecord& source = plan.inputs.front();
  const fs::path& path = source.path;
  const PdfEngineState& state = engine.state();
  if (!state.pdfium) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, state.unavailable_reason));
  }
  const RecoverySource read = QV_TRY(read_recovery_source(source, budget));
  const std::span<const std::uint8_t> bytes = read.bytes->bytes();
  const core::PdfDocument document = QV_TRY(core::load_pdf_document(read.bytes, budget, path));
  note_repaired_source(context, document, path);
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  if (pages.size() > kMaxTextPages) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "Text extraction is limited to 500 pages per job"));
  }
  QV_TRY(core::pdf_check_page_streams(document, pages, budget, path));
  const PdfiumApi& api = state.pdfium->api();
  // Held until return. Being declared before the document, the guard is destroyed after it, so
  // PDFium closes the document under the lock.
  auto guard = QV_TRY(lock_pdfium(*state.pdfium, budget, path));
  auto pdfium = PdfiumDocument::open(api, bytes);
  if (!pdfium) return std::unexpected(pdfium_error(path, pdfium.error()));
  pdfium->stop_with(budget);
  const int counted = pdfium->page_count();
  // The sign is tested first because a negative count would turn into a huge value in the cast.
  if (counted < 0 || static_cast<std::size_t>(counted) != pages.size()) {
    return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "PDF parsers disagree on page count"));
  }
  const std::string language = pdf_job_language(plan);
  PdfTextScan scan;
  PdfTextItemsRecovery recovery;
  std::uint64_t job_total = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
    // A lambda, so that every failure within a page leaves through one place, where the page
    // number is added.
    auto page = [&]() -> core::Result<PdfPageItems> {
      auto loaded = load_reading_page(api, *pdfium, static_cast<int>(i));
      if (!loaded) return std::unexpected(pdfium_error(path, loaded.error()));
      const core::PdfPageSize size = QV_TRY(core::pdf_page_size(document, pages[i], budget, path));
      // Declared after the loaded page, so it is closed before it.
      PdfiumTextPagePtr text_page(api.FPDFText_LoadPage(loaded->get()), PdfiumTextPageCloser{&api});
      if (!text_page) {
        // An expired deadline is reported as such, ahead of the general load failure.
        QV_TRY(core::pdf_check_deadline(budget, path));
        return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_LoadPage", "text page not loaded"}));
      }
      std::string text = QV_TRY(pdf_page_visible_text(api, text_page.get(), document, pages[i], budget, path));
      PdfPageItems result{{}, size.width, size.height};
      // Text that is present but not readable also goes to recognition, and is cleared there so
      // that it neither counts nor mixes with the recognised text.
      if (readable_text(text)) {
        const core::PdfLayoutGeometry geometry = QV_TRY(core::page_layout_geometry(document, pages[i], budget, path));
        const core::PdfBoxRect box = QV_TRY(core::pdf_visible_text_box(document, pages[i], budget, path));
        const std::vector<PdfReadingLine> lines = QV_TRY(pdf_page_reading(api, text_page.get(), box, budget, path));
        result.items = QV_TRY(pdfium_positioned_words(lines, geometry, budget, path));
        scan.found_text = true;
      } else {
        const std::optional<ocr::OcrPage> recognized =
            QV_TRY(recognize_page_without_text(state, scan, context, budget, api, loaded->get(),
                                               static_cast<std::uint32_t>(i), size, language, path));
        text.clear();
        if (recognized) {
          text = ocr_page_form_text(scan, *recognized, PdfTextForm::Plain);
          if (!text.empty()) result.items = QV_TRY(ocr_page_items(*recognized, budget, path));
        }
      }
      // Each item weighs 256 bytes on top of the text: 2000 bytes in 300 items add 78800. The
      // additions saturate, so the total cannot wrap round below a limit.
      job_total = core::pdf_saturating_add(
          job_total, core::pdf_saturating_add(text.size(), core::pdf_saturating_mul(256, result.items.size())));
      QV_TRY(core::pdf_charge_output_and_allocation(budget, job_total, path));
      return result;
    }();
    if (!page) return std::unexpected(prefix_page_number(i, std::move(page).error()));
    recovery.pages.push_back(std::move(*page));
    const float fraction = static_cast<float>(i + 1) / static_cast<float>(pages.size());
    if (std::isfinite(fraction)) {
      // Capped because work remains after the pages: the last of ten reports 0.94, not 1.
      core::job_report_fraction(context, core::JobStage::Transform, std::min(fraction, 0.94F));
    }
  }
  // Needs the scan of all pages, since it fails only when none gave text.
  QV_TRY(pdf_text_notes(scan, context, path));
  run_text_recovery_hook();
  QV_TRY(check_recovery_source_unchanged(read, path));
  QV_TRY(core::pdf_check_deadline(budget, path));
  // The digest covers the very bytes both parsers read, not a fresh read of the path.
  recovery.source_sha256 = core::sha256(bytes);
  recovery.used_ocr = !scan.recognized_pages.empty();
  return recovery;
}

}  // namespace quorvanta::engines::pdf
