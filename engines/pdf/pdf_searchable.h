// Making a scanned PDF searchable: pages without text are recognised and get
// invisible text (render mode 3) placed word by word over the words' images;
// pages with text stay as they were. The output is the source's bytes
// followed by one incremental update (the text-layer font, one stream per
// annotated page and the changed page dictionaries), proved before
// publication to render exactly like the source at 72 DPI and to yield the
// recognised words.
//
// PDFium is used only with the lock held. Errors of the steps carry the
// operation "process PDF" and the source's path; the job and its validator
// refuse with sentences (searchable_refusal).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_page_boxes.h"
#include "core/pdf/pdf_text_layer_font.h"
#include "engines/pdf/pdf_render.h"
#include "engines/pdf/pdfium_library.h"
#include "ocr/ocr_page.h"

namespace quorvanta::engines::pdf {

class PdfEngine;

inline constexpr std::uint64_t kMaxSearchablePages = 500;

// The words of `text` (split at Unicode white space) joined by single spaces.
std::string normalize_whitespace(std::string_view text);

// Whether `found`, a page's text as a reader extracts it, holds every word of
// `expected`, the text recognised on it. A reader puts words in the order of
// its own layout analysis, joins words whose gap is narrow and splits others,
// and may write a ligature as its letters: every word found as it is counts
// once, and the letters of the words left over must all be among the letters
// of the words the reader has left over. A word the layer lost fails.
bool searchable_text_holds_words(std::string_view found, std::string_view expected);

// The page's lines in the order the page-to-text conversion reads them.
core::Result<std::vector<ocr::Line>> ocr_lines_in_reading_order(const ocr::OcrPage& page,
                                                                 const std::filesystem::path& path);

// What the recognition pass learnt: the pages to annotate with their
// recognition, each page's recognised text (normalised; none for pages
// left alone or without words), the characters the layer draws, pages per
// backend and the pages that already had text.
struct SearchablePage {
  core::PdfObjectId page;
  ocr::OcrPage recognized;
};
struct RecognitionPass {
  std::vector<SearchablePage> annotate;
  std::vector<std::optional<std::string>> texts;
  core::TextLayerCharMap chars;
  std::map<std::string, std::uint64_t> backends;
  std::uint64_t left_alone = 0;
};

// Recognises the pages without text of `pdfium`, opened over `source`. The
// caller holds the PDFium lock: a shared guard where the library keeps
// documents apart, and pages are then rendered side by side from documents
// of their own over `source`.
core::Result<RecognitionPass> recognize_pages_without_text(const PdfEngineState& engine,
                                                           const core::PdfDocument& document,
                                                           const PdfiumDocument& pdfium,
                                                           std::span<const std::uint8_t> source,
                                                           const std::string& language, core::JobContext& context,
                                                           const core::PdfBudget& budget,
                                                           const std::filesystem::path& path);

// The notes of a finished pass, appended to the job's notes.
void add_searchable_notes(const RecognitionPass& pass, core::JobContext& context);

struct PagePoint {
  double x = 0;
  double y = 0;
};

// A point of a raster of `width` x `height` pixels showing the page as
// displayed, in the page's default user space.
PagePoint raster_to_page(const ocr::Point& point, const core::PdfVisibleBox& view, std::uint32_t width,
                         std::uint32_t height);

// A point of a recognised page's raster on the raster as it was rendered:
// the page's turn undone.
ocr::Point rendered_point(const ocr::Point& point, const ocr::OcrPage& page);

// "QuorvantaOCR", with an "X" appended while the name is taken.
std::string text_layer_resource_name(const core::PdfDictionary& fonts);

// The words of one recognised page as text-layer operations (from "/name
// size Tf" on, without BT/ET), charged after every word.
core::Result<std::string> text_layer_words(const ocr::OcrPage& page, const core::PdfVisibleBox& view,
                                           std::string_view font_name, const core::TextLayerCharMap& chars,
                                           const core::PdfBudget& budget, const std::filesystem::path& path);

// Adds the layer stream of one page and replaces its dictionary (own
// Resources with the font, Contents ending in the layer) in `document`;
// `changed` collects the ids the update writes.
core::Result<void> write_page_text_layer(core::PdfDocument& document, core::PdfOrderedIdSet& changed,
                                         core::PdfObjectId page, const ocr::OcrPage& recognized,
                                         core::PdfObjectId font, const core::TextLayerCharMap& chars,
                                         const core::PdfBudget& budget, const std::filesystem::path& path);

// Both phases over the update's document: recognition, then the font and
// every annotated page's layer, then the notes. Answers the recognised texts.
core::Result<std::vector<std::optional<std::string>>> build_searchable_text_layer(
    core::PdfDocument& document, core::PdfOrderedIdSet& changed, const PdfiumDocument& pdfium,
    std::span<const std::uint8_t> source, const PdfEngineState& engine, const std::string& language,
    core::JobContext& context, const core::PdfBudget& budget, const std::filesystem::path& path);

// A page's 72 DPI raster size and the SHA-256 of its pixels.
struct PageDigest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<std::uint8_t, 32> digest{};
};

// Renders page `index` at exactly width x height with fixed settings and
// digests the pixels.
core::Result<std::array<std::uint8_t, 32>> render_page_digest(const PdfiumApi& api, const PdfiumDocument& document,
                                                              int index, std::uint32_t width, std::uint32_t height,
                                                              const core::PdfBudget& budget,
                                                              const std::filesystem::path& path);

struct SearchableCheck {
  std::shared_ptr<const PdfiumHandle> pdfium;
  core::PdfBudget budget;
  std::vector<core::PdfObjectId> pages;
  std::vector<PageDigest> baseline;
  std::vector<std::optional<std::string>> texts;
};

// Reads the staged file back: same page count for both parsers, the same
// digest for every page, and each recognised text within its page's text.
core::Result<void> validate_searchable_output(const SearchableCheck& check, int fd, const std::filesystem::path& path);

class SearchableValidator final : public core::FileValidator {
 public:
  explicit SearchableValidator(std::shared_ptr<const SearchableCheck> check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  std::shared_ptr<const SearchableCheck> check_;
};

// A failure of the job as the sentence it refuses with (a refusal stays).
core::Error searchable_refusal(const core::Error& error);

// The job of tool.pdf.make_searchable; every failure, the validator's too,
// is a refusal.
core::Result<core::EngineOutput> make_pdf_searchable(const PdfEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context, const core::PdfBudget& budget);

}  // namespace quorvanta::engines::pdf
