/*
 * Proves a stamped PDF by reading it back two ways, as structure and as pixels. verify_stamped_pdf
 * maps and parses the written file, compares its leading bytes and page count with the source, and
 * looks for each expected label in the decoded stamp stream. If a PDFium handle is given,
 * compare_stamped_renders then draws every page that can be judged by pixels before and after, and
 * accepts differences only inside the recorded stamp region. A stamp that changes no pixel gets a
 * second hearing: it must show when drawn alone, and PDFium must read its text on the page.
 * Records, page ids and page indexes run in parallel, one per page, with an empty record for an
 * unstamped page.
 */
#include "engines/pdf/pdf_stamp_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "core/pdf/pdf_standard_font.h"
#include "core/pdf/pdf_stream_decode.h"
#include "platform/files/unique_fd.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdf_stamp_isolation.h"
#include "engines/pdf/pdf_text.h"

namespace quorvanta::engines::pdf {

namespace fs = std::filesystem;
using core::ErrorKind;

namespace {

constexpr std::uint64_t kTextCap = 33554432;  // 32 MiB

core::Error validation_failed(const fs::path& path, std::string_view detail) {
  return core::pdf_error(ErrorKind::ValidationFailed, path, detail);
}

// Pages are counted from 0 in the code and from 1 in messages, so index 0 is reported as page 1.
core::Error artwork_changed(const fs::path& path, std::size_t page) {
  return validation_failed(path,
                           fmt::format("Stamped PDF page {} changed artwork outside the stamp region", page + 1));
}

core::Error no_visible_change(const fs::path& path, std::size_t page) {
  return validation_failed(path, fmt::format("Stamped PDF page {} has no visible change", page + 1));
}

// Recognises the error by rebuilding its text with an empty path, which works only while the
// detail does not depend on the path and both sides come from no_visible_change. Changing that
// wording elsewhere would turn a recoverable result into a plain failure.
bool is_no_visible_change(const core::Error& error, std::size_t page) {
  return error.kind == ErrorKind::ValidationFailed && error.detail == no_visible_change({}, page).detail;
}

// Operands that are not strings add nothing, so the spacing numbers inside a TJ array drop out and
// its string pieces join up.
void append_shown(std::string& text, const core::PdfObject& operand) {
  if (const auto* shown = operand.get_if<core::PdfString>()) text += core::pdf_win_ansi_decode(shown->bytes);
}

// A page that PDFium cannot load or draw here counts as a failed validation of the output,
// whichever of the compared documents it came from.
core::Result<PageRaster> render_stamp_check_page(const PdfiumApi& api, const PdfiumDocument& document, int index,
                                                 std::uint32_t width, std::uint32_t height, const fs::path& path) {
  auto page = load_page(api, document, index);
  if (!page) return std::unexpected(validation_failed(path, "Render stamped PDF: " + pdfium_failure_description(page.error())));
  auto raster = render_page_to_rgba(api, page->get(), RenderSize{width, height, 0});
  if (!raster) {
    return std::unexpected(validation_failed(path, "Render stamped PDF: " + pdfium_failure_description(raster.error())));
  }
  return std::move(*raster);
}

// Compares one page's two renders; differing pixels must lie in the stamp
// region of `record` (no record: none may differ).
core::Result<void> compare_page(const PageRaster& before, const PageRaster& after,
                                const std::optional<StampPageRecord>& record, std::size_t page,
                                const core::PdfBudget& budget, const fs::path& path) {
  const std::uint32_t width = before.width;
  const std::uint32_t height = before.height;
  // The two buffers are walked with one set of offsets below, so rasters of different sizes must
  // be turned away first.
  if (after.width != width || after.height != height) return std::unexpected(artwork_changed(path, page));
  bool changed = false;
  for (std::uint32_t r = 0; r < height; ++r) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const std::size_t row = std::size_t{r} * width * 4;
    // Equal rows are skipped whole; only a row with a difference pays for the per-pixel geometry.
    // Four bytes make one RGBA pixel.
    if (std::memcmp(before.rgba.data() + row, after.rgba.data() + row, std::size_t{width} * 4) == 0) continue;
    if (!record) return std::unexpected(artwork_changed(path, page));
    const StampPageRecord& s = *record;
    // Page units per pixel on each axis: a page 612 wide drawn 1224 pixels wide gives 0.5.
    const double sx = s.page_width / width;
    const double sy = s.page_height / height;
    // The reach of one pixel along the text direction (pu) and across it (pv), used as the unit of
    // tolerance. With 0.5 units per pixel and no rotation both are 0.5; at 45 degrees both grow to
    // about 0.71, because a tilted pixel covers more of each axis.
    const double pu = sy * std::abs(s.sine) + sx * std::abs(s.cosine);
    const double pv = sy * std::abs(s.cosine) + sx * std::abs(s.sine);
    for (std::uint32_t c = 0; c < width; ++c) {
      const std::size_t at = row + std::size_t{c} * 4;
      if (std::memcmp(before.rgba.data() + at, after.rgba.data() + at, 4) == 0) continue;
      changed = true;
      // The pixel's centre relative to the text origin. Raster rows run down while page y runs up,
      // hence the subtraction from the page height: row 0 of a 792-unit page at 0.5 units per
      // pixel lies at 791.75 before s.y is taken off.
      const double x = (c + 0.5) * sx - s.x;
      const double y = s.page_height - (r + 0.5) * sy - s.y;
      // Turns the offset back by the stamp's angle, so the tilted region can be tested as an
      // upright box from left to right and bottom to top.
      const double u = s.cosine * x + s.sine * y;
      const double v = s.cosine * y - s.sine * x;
      // Two pixels of slack on each side admit the blurred edges of antialiased glyphs. Unrotated
      // at 0.5 units per pixel, the box grows by 1 unit each way.
      const bool inside = s.left - 2 * pu <= u && u <= s.right + 2 * pu && s.bottom - 2 * pv <= v &&
                          v <= s.top + 2 * pv;
      if (!inside) return std::unexpected(artwork_changed(path, page));
    }
  }
  // Reached only when every difference lay inside the region. A stamped page without a single
  // difference gets its own error, which compare_stamped_renders can tell apart from damaged
  // artwork.
  if (record && !changed) return std::unexpected(no_visible_change(path, page));
  return {};
}

// The output begins with every byte of the source. Both are compared a step
// at a time and their pages handed back as they are passed.
bool same_prefix(const core::PdfSourceBytes& source, const core::PdfSourceBytes& output) {
  constexpr std::size_t kStep = std::size_t{8} << 20;
  const std::span<const std::uint8_t> a = source.bytes();
  const std::span<const std::uint8_t> b = output.bytes();
  if (b.size() < a.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += kStep) {
    // The last step is cut to what remains: a 20 MiB source is compared as 8, 8 and 4 MiB. An
    // empty source takes no step and counts as a match.
    const std::size_t n = std::min(kStep, a.size() - at);
    if (std::memcmp(a.data() + at, b.data() + at, n) != 0) return false;
    // Released only after the step has compared equal, so that checking a large file does not keep
    // both mappings resident.
    source.release(a.subspan(at, n));
    output.release(b.subspan(at, n));
  }
  return true;
}

// A whole copy of `document` with each page of `pages` changed by `change`,
// written to memory and opened by PDFium.
core::Result<PdfiumDocument> open_variant(const PdfiumApi& api, const core::PdfDocument& document,
                                          std::span<const core::PdfObjectId> pages,
                                          const std::function<void(core::PdfObjectId, core::PdfDictionary&)>& change,
                                          std::vector<std::uint8_t>& bytes, const core::PdfBudget& budget,
                                          const fs::path& path) {
  // The edits go to a copy; the caller's document is still needed unchanged for later variants and
  // text checks.
  core::PdfDocument copy = document;
  for (const core::PdfObjectId page : pages) {
    const auto found = copy.objects.find(page);
    core::PdfDictionary* dictionary =
        found == copy.objects.end() ? nullptr : found->second.get_if<core::PdfDictionary>();
    if (dictionary == nullptr) return std::unexpected(stamp_decode_error(path, "Missing PDF stamp stream"));
    change(page, *dictionary);
  }
  // An anonymous in-memory file gives the saver a descriptor to write to without leaving a file on
  // disk; it disappears once the descriptor and its mappings are closed.
  const platform::UniqueFd fd(::memfd_create("stamp-check", MFD_CLOEXEC));
  if (!fd) {
    return std::unexpected(core::error_from_io("create stamp check copy", path, core::IoError::from_errno(errno), false));
  }
  QV_TRY(core::pdf_save_document(copy, fd.get(), path, budget, false));
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("rewind stamp check copy", path, core::IoError::from_errno(errno), false));
  }
  // The saver leaves the offset at the end, so the file is rewound before it is mapped, under the
  // same size limit as a real output.
  const core::PdfSource written = QV_TRY(core::map_pdf_bounded(budget, fd.get(), budget.output_byte_limit, path));
  // The mapping ends with this function while the opened document is returned, so the bytes move
  // into a buffer the caller owns. That buffer has to outlive the document.
  bytes.assign(written->bytes().begin(), written->bytes().end());
  auto opened = PdfiumDocument::open(api, bytes);
  if (!opened) return std::unexpected(pdfium_error(path, opened.error()));
  return std::move(*opened);
}

// The output without the stamps of the pages whose numbers were rewritten:
// those pages as they look with their new content alone.
core::Result<PdfiumDocument> open_unstamped(const PdfiumApi& api, const HiddenStampCheck& check,
                                            const std::vector<std::optional<StampPageRecord>>& records,
                                            std::vector<std::uint8_t>& bytes, const core::PdfBudget& budget,
                                            const fs::path& path) {
  std::vector<core::PdfObjectId> pages;
  std::map<core::PdfObjectId, std::vector<core::PdfObject>> contents;
  for (std::size_t l = 0; l < records.size() && l < check.pages.size(); ++l) {
    // One page object can stand at several places in the page tree. It is taken once, since a
    // second pass would list it twice and its entries, moved out on first use, would then be
    // empty.
    if (!records[l] || !records[l]->plain_numbers || contents.contains(check.pages[l])) continue;
    std::vector<core::PdfObject> entries = QV_TRY(page_content_entries(*check.stamped, check.pages[l], budget, path));
    if (entries.empty()) return std::unexpected(stamp_decode_error(path, "Missing PDF stamp stream"));
    // The stamp stream is the last content entry, so dropping that one entry removes the stamp and
    // keeps the rewritten content before it.
    entries.pop_back();
    pages.push_back(check.pages[l]);
    contents[check.pages[l]] = std::move(entries);
  }
  return open_variant(
      api, *check.stamped, pages,
      [&](core::PdfObjectId page, core::PdfDictionary& dictionary) {
        dictionary.set("Contents", core::pdf_array(std::move(contents[page])));
      },
      bytes, budget, path);
}

// The text PDFium reads inside page `index`'s visible box.
core::Result<std::string> read_page_text(const PdfiumApi& api, const PdfiumDocument& document, int index,
                                         const HiddenStampCheck& check, const core::PdfBudget& budget,
                                         const fs::path& path) {
  // Needs the PDFium lock held by the caller. The visible box is taken from the stamped document
  // even when the text comes from another one, so both readings cover the same area of the page.
  auto page = load_page(api, document, index);
  if (!page) return std::unexpected(pdfium_error(path, page.error()));
  const PdfiumTextPagePtr text_page(api.FPDFText_LoadPage(page->get()), PdfiumTextPageCloser{&api});
  if (!text_page) {
    return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_LoadPage", "text page not loaded"}));
  }
  return pdf_page_visible_text(api, text_page.get(), *check.stamped, check.pages.at(static_cast<std::size_t>(index)),
                               budget, path);
}

// A stamped page that renders as its source did: the stamp may be hidden by
// what the page itself holds (an annotation or a group over it), or never
// drawn (the renderer gave up on the page's content before it). Whether the
// stamp drawn alone on the page, without the page's content, annotations and
// group, changes pixels: a stamp too faint to change any does not.
core::Result<bool> hidden_stamp_shows(const PdfiumApi& api, const HiddenStampCheck& check, std::size_t l,
                                      const StampPageRecord& record, const core::PdfBudget& budget,
                                      const fs::path& path) {
  const core::PdfObjectId page = check.pages.at(l);
  const std::vector<core::PdfObject> entries = QV_TRY(page_content_entries(*check.stamped, page, budget, path));
  // Without entries there is no stamp to draw, and false lets the caller's original error stand.
  if (entries.empty()) return false;
  // Both variants are stripped in the same way and differ only in the stamp stream, so any
  // differing pixel must come from the stamp. The page's other keys stay, among them the resources
  // the stamp draws with.
  const auto bare = [&](core::PdfDictionary& dictionary, std::vector<core::PdfObject> contents) {
    dictionary.set("Contents", core::pdf_array(std::move(contents)));
    dictionary.remove("Annots");
    dictionary.remove("Group");
  };
  std::vector<std::uint8_t> alone_bytes;
  std::vector<std::uint8_t> empty_bytes;
  const std::span<const core::PdfObjectId> one(&page, 1);
  const PdfiumDocument alone = QV_TRY(open_variant(
      api, *check.stamped, one, [&](core::PdfObjectId, core::PdfDictionary& d) { bare(d, {entries.back()}); },
      alone_bytes, budget, path));
  const PdfiumDocument empty = QV_TRY(open_variant(
      api, *check.stamped, one, [&](core::PdfObjectId, core::PdfDictionary& d) { bare(d, {}); }, empty_bytes, budget,
      path));
  const int index = static_cast<int>(l);
  // Uses the raster size of the comparison that found no change, so the stamp is judged at the
  // same resolution.
  const PageRaster drawn =
      QV_TRY(render_stamp_check_page(api, alone, index, record.raster_width, record.raster_height, path));
  const PageRaster blank =
      QV_TRY(render_stamp_check_page(api, empty, index, record.raster_width, record.raster_height, path));
  return drawn.rgba != blank.rgba;
}

}  // namespace

// The page index counts from 0 and is shown from 1.
core::Error stamp_not_seen(const fs::path& path, bool watermark, std::size_t page) {
  return validation_failed(path, fmt::format("The {} can\u2019t be seen on page {} in PDF readers; nothing was written.",
                                             watermark ? "watermark" : "page number", page + 1));
}

// Compares character counts instead of searching for the label, because text extraction may
// reorder or split it. Each character must occur at least as often as before plus its count in the
// label: if the unstamped page holds three "2"s, the label "Page 2" needs four afterwards. White
// space is ignored, so a label of nothing else passes.
bool label_read(std::string_view unstamped, std::string_view stamped, std::string_view label) {
  const auto counts = [](std::string_view text) {
    std::map<char32_t, std::size_t> count;
    for (std::size_t i = 0; i < text.size();) {
      // A length of at least 1 keeps the loop moving on malformed UTF-8.
      const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
      const char32_t c = core::utf8_decode(text, i, length);
      if (!core::is_unicode_white_space(c)) ++count[c];
      i += length;
    }
    return count;
  };
  const auto before = counts(unstamped);
  const auto after = counts(stamped);
  for (const auto& [c, needed] : counts(label)) {
    const auto had = before.find(c);
    const auto has = after.find(c);
    const std::size_t old = had == before.end() ? 0 : had->second;
    if (has == after.end() || has->second < old + needed) return false;
  }
  return true;
}

// Picks a raster in which the stamp's longer side spans at least 32 pixels, or returns an empty
// size when the budget allows none; the page is then judged by its text instead of its pixels.
core::Result<VisualCheckSize> stamp_visual_check_size(const StampPageRecord& record, const core::PdfBudget& budget,
                                                      const fs::path& path) {
  if (budget.max_image_side == 0 || budget.allocation_limit < 32) return VisualCheckSize{};
  const double across = record.right - record.left;
  const double up = record.top - record.bottom;
  const double side = std::isnan(up) ? across : std::max(across, up);
  // The smallest page raster that would do. A stamp 100 units long on a 612 by 792 page needs 196
  // by 254 pixels, 49,784 in all, which must not exceed allocation_limit / 32.
  const double gw = std::max(std::ceil(32 * record.page_width / side), 1.0);
  const double gh = std::max(std::ceil(32 * record.page_height / side), 1.0);
  const double longest = std::min<double>(budget.max_image_side, 2147483647.0);
  // Written as a negated comparison so that NaN is refused too; a stamp of zero size gives
  // infinity and also ends here.
  if (!(gw <= longest && gh <= longest) || gw * gh > static_cast<double>(budget.allocation_limit / 32)) {
    return VisualCheckSize{};
  }
  // Stamps with a longer side under 16.5 units raise the last argument above 144: a side of 10
  // asks for 237.6.
  const RenderSize size =
      QV_TRY(pdf_render_dimensions(budget, path, record.page_width, record.page_height, std::max(2376 / side, 144.0)));
  // Measures the span again on the size actually granted, along the coarser axis, since limits or
  // rounding may have made it smaller than requested.
  const double spans =
      side * std::min(size.width / record.page_width, size.height / record.page_height);
  if (!(spans >= 32)) return VisualCheckSize{};
  return VisualCheckSize{true, size.width, size.height};
}

// Collects the strings of the four text-showing operators in stream order, decoded as WinAnsi.
// Fonts are not looked up, so this suits the stamp's own stream and not arbitrary page content.
core::Result<std::string> stamp_stream_text(std::string_view content, std::uint64_t limit,
                                            const core::PdfBudget& budget, const fs::path& path) {
  std::string text;
  QV_TRY(core::pdf_parse_content(content, budget, path, core::PdfInlineImageData::Skip,
                                 [&](const core::PdfContentOperation& operation) -> core::Result<void> {
                                   const auto& operands = operation.operands;
                                   if (operands.empty()) return {};
                                   // The string is the last operand of all three; the double-quote
                                   // operator has two spacing numbers before it.
                                   if (operation.op == "Tj" || operation.op == "'" || operation.op == "\"") {
                                     append_shown(text, operands.back());
                                   } else if (operation.op == "TJ") {
                                     if (const auto* items = operands.back().get_if<core::PdfArray>()) {
                                       for (const core::PdfObject& item : *items) append_shown(text, item);
                                     }
                                   }
                                   // Trimmed after every operation, so the text can pass the limit
                                   // by no more than one operation's strings.
                                   if (text.size() > limit) text.resize(limit);
                                   return {};
                                 }));
  return text;
}

core::Result<void> verify_stamped_pdf(const StampCheckContext& context, int fd, const fs::path& path) {
  const core::PdfBudget& budget = context.budget;
  // The descriptor arrives with its offset wherever the writer left it.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(
        core::error_from_io("rewind stamped PDF validation", path, core::IoError::from_errno(errno), false));
  }
  const core::PdfSource mapped = QV_TRY(core::map_pdf_bounded(budget, fd, budget.output_byte_limit, path));
  const std::span<const std::uint8_t> output = mapped->bytes();
  const core::PdfDocument document = QV_TRY(core::load_pdf_document(mapped, budget, path));
  QV_TRY(core::pdf_check_dangling_references(document, context.dangling, budget, path));
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  const std::span<const std::uint8_t> source = context.source->bytes();
  // When the source bytes need not be kept, only the page count is compared. The count matters in
  // both cases, because the loop below pairs pages and records by index.
  const bool prefix_kept =
      !context.keeps_source_bytes || (output.size() >= source.size() && same_prefix(*context.source, *mapped));
  if (!prefix_kept || pages.size() != context.records.size()) {
    return std::unexpected(validation_failed(path, "Stamped PDF changed original bytes or page count"));
  }
  // A 256 MiB allocation limit allows 8 MiB of text; from 1 GiB upwards the 32 MiB cap decides.
  const std::uint64_t text_limit = std::min(budget.allocation_limit / 32, kTextCap);
  for (std::size_t i = 0; i < context.records.size(); ++i) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    if (!context.records[i]) continue;
    const std::vector<core::PdfObject> entries = QV_TRY(page_content_entries(document, pages[i], budget, path));
    if (entries.empty()) return std::unexpected(stamp_decode_error(path, "Missing PDF stamp stream"));
    // Only the stamp stream is read back: text already on the page can
    // neither satisfy nor spoil the check.
    const core::PdfObject* last = QV_TRY(core::pdf_resolve_reference(document, entries.back(), budget, path));
    const auto stream = last->as_stream();
    if (!stream) return std::unexpected(stamp_library_error(path, stream.error()));
    const auto decoded = core::pdf_decode_stream_limited(**stream, &document, text_limit, true);
    if (!decoded) return std::unexpected(stamp_library_error(path, decoded.error()));
    const std::string_view content(reinterpret_cast<const char*>(decoded->bytes.data()), decoded->bytes.size());
    const std::string text = QV_TRY(stamp_stream_text(content, text_limit, budget, path));
    // Charged at four times the text size; the multiplication saturates, so a huge size cannot
    // wrap round to a small charge.
    QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(4, text.size()), path));
    if (text.find(context.records[i]->label) == std::string::npos) {
      return std::unexpected(validation_failed(path, "Stamped PDF text did not match the expected page label"));
    }
  }
  // Points at the local document, which outlives the call below. Without a PDFium handle the
  // validation rests on the structure and label checks alone.
  const HiddenStampCheck hidden{&document, pages, context.watermark};
  if (context.pdfium) QV_TRY(compare_stamped_renders(*context.pdfium, source, output, context.records, budget, path,
                                                          context.source.get(), mapped.get(), &hidden));
  return core::pdf_check_deadline(budget, path);
}

core::Result<void> compare_stamped_renders(const PdfiumHandle& handle, std::span<const std::uint8_t> source,
                                           std::span<const std::uint8_t> stamped,
                                           const std::vector<std::optional<StampPageRecord>>& records,
                                           const core::PdfBudget& budget, const fs::path& path,
                                           const core::PdfSourceBytes* source_map,
                                           const core::PdfSourceBytes* stamped_map, const HiddenStampCheck* hidden) {
  const PdfiumApi& api = handle.api();
  // PDFium is not thread-safe, so the lock covers the whole comparison. Being declared before the
  // documents, the guard is destroyed after them, and they are closed while the lock is still
  // held.
  auto guard = QV_TRY(lock_pdfium(handle, budget, path));
  auto before = PdfiumDocument::open(api, source);
  if (!before) return std::unexpected(pdfium_error(path, before.error()));
  auto after = PdfiumDocument::open(api, stamped);
  if (!after) return std::unexpected(pdfium_error(path, after.error()));
  // Built at the first page whose numbers were rewritten.
  std::vector<std::uint8_t> unstamped_bytes;
  // Declared after its byte buffer, so the document is destroyed first.
  std::optional<PdfiumDocument> unstamped;
  for (std::size_t l = 0; l < records.size(); ++l) {
    QV_TRY(core::pdf_check_deadline(budget, path));
    const int index = static_cast<int>(l);
    const PdfiumDocument* reference = &*before;
    // Rewritten numbers can shift pixels by themselves. Such pages are compared with the new
    // content minus its stamp, so that only the stamp accounts for a difference; this needs the
    // parsed output and so happens only when hidden is given.
    if (hidden != nullptr && records[l] && records[l]->plain_numbers) {
      if (!unstamped) unstamped.emplace(QV_TRY(open_unstamped(api, *hidden, records, unstamped_bytes, budget, path)));
      reference = &*unstamped;
    }
    // Whether PDFium reads the stamp where no pixel of it shows.
    const auto read_back = [&]() -> core::Result<void> {
      const std::string unstamped_text = QV_TRY(read_page_text(api, *reference, index, *hidden, budget, path));
      const std::string stamped_text = QV_TRY(read_page_text(api, *after, index, *hidden, budget, path));
      if (!label_read(unstamped_text, stamped_text, records[l]->label)) {
        return std::unexpected(stamp_not_seen(path, hidden->watermark, l));
      }
      return {};
    };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // An unstamped page has no raster size on record, so it is sized from the source page. Any
    // differing pixel on it is then an error.
    if (!records[l]) {
      auto page = load_page(api, *before, index);
      if (!page) return std::unexpected(pdfium_error(path, page.error()));
      const RenderSize size = QV_TRY(pdf_render_dimensions(budget, path, api.FPDF_GetPageWidthF(page->get()),
                                                           api.FPDF_GetPageHeightF(page->get()), 144.0));
      width = size.width;
      height = size.height;
    } else if (!records[l]->visual_check) {
      // No raster resolves the stamp; its text still tells whether PDFium
      // drew it.
      if (hidden != nullptr) QV_TRY(read_back());
      continue;
    } else {
      width = records[l]->raster_width;
      height = records[l]->raster_height;
    }
    const PageRaster original = QV_TRY(render_stamp_check_page(api, *reference, index, width, height, path));
    QV_TRY(core::pdf_check_deadline(budget, path));
    const PageRaster stamped_page = QV_TRY(render_stamp_check_page(api, *after, index, width, height, path));
    auto compared = compare_page(original, stamped_page, records[l], l, budget, path);
    if (!compared) {
      // Only the error for an unchanged page can be excused; changed artwork is returned at once.
      // The order of the tests matters: the costly extra renders run last, and only when hidden
      // exists. A stamp that shows nothing even when alone keeps the original error.
      if (hidden == nullptr || !is_no_visible_change(compared.error(), l) ||
          !QV_TRY(hidden_stamp_shows(api, *hidden, l, *records[l], budget, path))) {
        return std::unexpected(std::move(compared).error());
      }
      // Showing when alone does not prove the stamp was drawn on the real page, as the renderer
      // may have stopped before reaching it. Finding the label in the page's text settles that.
      QV_TRY(read_back());
    }
    // The pages the renderer read of both files go back to the page cache.
    if (source_map != nullptr) source_map->release_all();
    if (stamped_map != nullptr) stamped_map->release_all();
  }
  return core::pdf_check_deadline(budget, path);
}

// The intake limits and progress callback are not used; the budget in the context sets the bounds.
core::Result<void> StampValidator::validate(int fd, const fs::path& path, const core::IntakeLimits&,
                                            const core::ValidationProgress&) const {
  return verify_stamped_pdf(*context_, fd, path);
}

}  // namespace quorvanta::engines::pdf
