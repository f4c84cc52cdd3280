/*
 * Adds an invisible layer of recognised words to the PDF pages that have no text, then checks the
 * written file. The job loads the source, takes a digest of each page's rendering, recognises the
 * pages without text, appends one content stream to each page that gave words, and stages the
 * result with its validator. The digests and words travel in a shared SearchableCheck, filled
 * during the job and read when the staged file is validated. Recognition has to end for every page
 * before the font is built, because one font serves all pages and needs every character met. Page
 * index i must mean the same page to the PDF parser and to PDFium, so their page counts are
 * compared before any index is shared.
 */
#include "engines/pdf/pdf_searchable.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/error/refusal.h"
#include "core/error/utf8.h"
#include "core/hash/sha256.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_content_matrix.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_geometry.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "core/texts/pdf_refusal_text.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_stamp_isolation.h"
#include "engines/pdf/pdf_text.h"
#include "ocr/ocr_recognition.h"
#include "ocr/ocr_text.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfObject;

namespace {

core::Error decode_failed(const fs::path& path, std::string_view detail) {
  return core::pdf_error(ErrorKind::DecodeFailed, path, detail);
}

core::Error validation_failed(const fs::path& path, std::string_view detail) {
  return core::pdf_error(ErrorKind::ValidationFailed, path, detail);
}

// True at the first character that is not Unicode white space. A malformed byte counts as visible,
// so a page whose text decodes badly is still treated as having text. Empty text gives false.
bool has_visible_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text, i);
    if (length == 0) return true;
    if (!core::is_unicode_white_space(core::utf8_decode(text, i, length))) return true;
    i += length;
  }
  return false;
}

// Counts characters, not bytes. A malformed byte counts as one character, and the minimum step of
// 1 keeps the loop moving past it.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
  return count;
}

// Fixed notation is needed because PDF numbers have no exponent form: a tiny value such as 1e-09
// has to be written as 0.00000000.
std::string fixed8(double value) { return fmt::format("{:.8f}", value); }

// The text PDFium extracts from page `index` inside its visible box.
core::Result<std::string> pdfium_page_text(const PdfiumApi& api, const PdfiumDocument& pdfium,
                                           const core::PdfDocument& document, core::PdfObjectId page_id, int index,
                                           const core::PdfBudget& budget, const fs::path& path) {
  auto page = load_page(api, pdfium, index);
  if (!page) return std::unexpected(pdfium_error(path, page.error()));
  PdfiumTextPagePtr text_page(api.FPDFText_LoadPage(page->get()), PdfiumTextPageCloser{&api});
  if (!text_page) return std::unexpected(pdfium_error(path, PdfiumFailure{"FPDFText_LoadPage", "text page not loaded"}));
  // PDFium reports failure with a negative count. It is raised to 0 before the cast, where it
  // would otherwise become a huge unsigned number.
  const int count = std::max(api.FPDFText_CountChars(text_page.get()), 0);
  // Charged before the text is extracted, at 512 bytes a character, so a page with an enormous
  // character count stops here and not halfway through building its string.
  QV_TRY(core::pdf_charge_allocation(budget, core::pdf_saturating_mul(static_cast<std::uint64_t>(count), 512), path));
  return pdf_page_visible_text(api, text_page.get(), document, page_id, budget, path);
}

// A resource sub-dictionary or resource dictionary value, followed and
// copied; a missing value is an empty dictionary.
core::Result<core::PdfDictionary> dictionary_copy(const core::PdfDocument& document, const PdfObject* value,
                                                  const core::PdfBudget& budget, const fs::path& path) {
  if (value == nullptr) return core::PdfDictionary{};
  const PdfObject* resolved = QV_TRY(core::pdf_resolve_reference(document, *value, budget, path));
  const auto dictionary = resolved->as_dictionary();
  if (!dictionary) return std::unexpected(core::pdf_library_error(dictionary.error(), path));
  // Returned by value: the caller can add entries to its copy without touching a dictionary that
  // other pages may share.
  return **dictionary;
}

}  // namespace

// Collects characters into `word` and writes it out at each run of white space, so runs shrink to
// one space and both ends are trimmed. Text of white space only gives an empty string, which the
// recognition pass reads as "no words on this page".
std::string normalize_whitespace(std::string_view text) {
  std::string out;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
    // A malformed byte has length 0 and is never decoded; it is kept as part of the current word.
    const bool valid = core::utf8_sequence_length(text, i) != 0;
    if (valid && core::is_unicode_white_space(core::utf8_decode(text, i, length))) {
      flush();
    } else {
      word.append(text.substr(i, length));
    }
    i += length;
  }
  flush();
  return out;
}

namespace {

// The text with the Latin ligatures of U+FB00..U+FB06 written as their letters.
std::string unfold_ligatures(std::string_view text) {
  // U+FB05 and U+FB06 both end in the same two letters here, so the list has "st" twice. Its order
  // must follow the code points, as the index is the distance from U+FB00.
  static constexpr std::array<std::string_view, 7> kLetters = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
    // 0 marks a malformed byte: it lies outside the ligature range, so the byte is copied through
    // unchanged.
    const char32_t c = core::utf8_sequence_length(text, i) != 0 ? core::utf8_decode(text, i, length) : 0;
    if (c >= 0xFB00 && c <= 0xFB06) {
      out += kLetters[c - 0xFB00];
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Both sides of a comparison pass through here, so a ligature on one side and plain letters on the
// other still give equal words.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  const std::string normalised = normalize_whitespace(unfold_ligatures(text));
  std::size_t start = 0;
  while (start < normalised.size()) {
    std::size_t end = normalised.find(' ', start);
    if (end == std::string::npos) end = normalised.size();
    words.push_back(normalised.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

// Checks that every expected word was found, in two steps. Whole words are matched first, each
// found word being used up once; what stays unmatched is then compared letter by letter. Expected
// "foo bar" against found "foobar" matches no word, but the six letters of "foobar" cover those of
// "foo" and "bar", so it holds. Extra words in `found` and the order of words do not matter; a
// repeated expected word must be found as often as it is expected.
bool searchable_text_holds_words(std::string_view found, std::string_view expected) {
  std::unordered_map<std::string, std::size_t> read;
  for (std::string& word : words_of(found)) ++read[std::move(word)];
  std::string missing;
  for (const std::string& word : words_of(expected)) {
    const auto at = read.find(word);
    if (at != read.end() && at->second > 0) {
      --at->second;
    } else {
      missing += word;
    }
  }
  if (missing.empty()) return true;
  // Joined and split words: their letters, counted, against the letters of
  // the words nothing matched.
  std::unordered_map<std::string_view, std::size_t> spare;
  // The keys of `spare` are views into these strings, so the list is filled completely before the
  // first letter is counted. Growing it afterwards could move the strings and leave the views
  // dangling.
  std::vector<std::string> kept;
  for (const auto& [word, count] : read) {
    for (std::size_t k = 0; k < count; ++k) kept.push_back(word);
  }
  const auto letters = [](std::string_view text, const auto& each) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, i), 1);
      each(text.substr(i, length));
      i += length;
    }
  };
  for (const std::string& word : kept) letters(word, [&](std::string_view letter) { ++spare[letter]; });
  bool held = true;
  letters(missing, [&](std::string_view letter) {
    const auto at = spare.find(letter);
    if (at == spare.end() || at->second == 0) {
      held = false;
    } else {
      --at->second;
    }
  });
  return held;
}

// Finds the order by sending line numbers through the text writer: a copy of the page has each
// line's text replaced by its position in `lines`, the page is written as text, and the numbers
// that come back are resolved to the real lines. If the third line collected is read first, the
// text starts with "2".
core::Result<std::vector<ocr::Line>> ocr_lines_in_reading_order(const ocr::OcrPage& page, const fs::path& path) {
  std::vector<ocr::Line> lines;
  ocr::OcrPage numbered = page;
  for (ocr::Block& block : numbered.blocks) {
    for (ocr::Line& line : block.lines) {
      lines.push_back(line);
      // The line was just added to `lines`, so its number is the size less one. The original text
      // was copied out before this overwrites it.
      line.text = std::to_string(lines.size() - 1);
      // Without its tokens the numbered line holds no recognised word beside its number.
      line.tokens.clear();
    }
  }
  const std::vector<std::string> texts = ocr::ocr_page_to_text(numbered);
  return core::resolve_ocr_reading_order<ocr::Line>(texts, std::span<const ocr::Line>(lines), path);
}

namespace {

// A page's recognition and the raster it was made from.
struct RecognisedRaster {
  ocr::OcrPage page;
  // The size as rendered. `page` gives the size after the page was turned upright, so width and
  // height are swapped between the two after a quarter turn.
  RenderSize raster;
};

// A page whose rendering or recognition runs on a thread of its own.
struct PageInFlight {
  std::size_t index = 0;
  std::future<core::Result<RecognisedRaster>> recognized;
};

// The most a page's raster for recognition holds: about 25 million pixels,
// at most 300 DPI, each side rounded up, four bytes a pixel until a grey
// page is packed.
std::uint64_t raster_bound(const core::PdfPageSize& points) {
  // For a 612 x 792 point page the 300 DPI limit is the smaller one: about 2551 x 3301 pixels with
  // the extra pixel a side, or some 33.7 million bytes. A much larger page is held by the square
  // root instead, which scales its area down to 25 million pixels.
  const double scale = std::min(300.0 / 72.0, std::sqrt(25'000'000.0 / (points.width * points.height)));
  const double pixels = (std::ceil(points.width * scale) + 1) * (std::ceil(points.height * scale) + 1);
  // The test is written so that a NaN also takes the 1e15 branch. That keeps the conversion to an
  // integer defined, and four times the cap still fits in 64 bits.
  return static_cast<std::uint64_t>(pixels < 1e15 ? pixels : 1e15) * 4;
}

}  // namespace

// This thread, which holds the PDFium lock, reads the pages one after
// another; each page without text is recognised on a thread of its own, as
// many at once as the OCR service recognises pages and while their rasters
// fit in half the allocation budget, a page starting as soon as any other
// ends. With a library that keeps documents
// apart (the job's guard is then a shared one) that thread also renders the
// page, from a document of its own over the same bytes; otherwise this
// thread renders it first. Each page's turn is found first and the page
// read upright. The results are taken in page order, and an earlier page's
// error wins over a later page's.
core::Result<RecognitionPass> recognize_pages_without_text(const PdfEngineState& engine,
                                                           const core::PdfDocument& document,
                                                           const PdfiumDocument& pdfium,
                                                           std::span<const std::uint8_t> source,
                                                           const std::string& language, core::JobContext& context,
                                                           const core::PdfBudget& budget, const fs::path& path) {
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  const std::uint64_t n = pages.size();
  if (n > kMaxSearchablePages) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "Text recognition is limited to 500 pages per job"));
  }
  const PdfiumApi& api = engine.pdfium->api();
  const bool side_by_side = engine.pdfium->thread_safe_documents();
  RecognitionPass pass;
  pass.texts.resize(pages.size());
  // Space and line feed are registered first because text_layer_words ends each word with one of
  // them, whether or not the recognised text contains them.
  QV_TRY(core::register_text_layer_chars(pass.chars, " \n", path));
  std::uint64_t total = 0;

  // Page `index` of `from` rendered for recognition, a grey scan packed to a
  // quarter of its bytes.
  const auto render = [&api, &budget, &path](const PdfiumDocument& from, std::uint32_t index,
                                             const core::PdfPageSize& points) -> core::Result<PdfOcrRaster> {
    auto page = load_page(api, from, static_cast<int>(index));
    if (!page) return std::unexpected(pdfium_error(path, page.error()));
    PdfOcrRaster raster = QV_TRY(render_pdf_page_for_ocr(budget, api, page->get(), index, points, path));
    ocr::pack_opaque_grey(raster.image);
    return raster;
  };
  // Recognises a rendered page.
  const auto recognise = [&engine, &context, &language](PdfOcrRaster raster) -> RecognisedRaster {
    ocr::OcrRequest request;
    request.languages = {language};
    // The result may therefore describe a turned raster. `turn` records by how much, and both the
    // geometry check below and rendered_point depend on it.
    request.find_turn = true;
    // Only the image is moved out of `raster`; its size is a separate member and is still there to
    // be read.
    return RecognisedRaster{engine.ocr->recognize_page(std::move(raster.image), std::move(request), context),
                            raster.size};
  };
  // The recognised page's checks and records.
  const auto take = [&](PageInFlight& flight) -> core::Result<void> {
    // Runs on the calling thread only, so `pass` needs no lock although recognitions run on other
    // threads.
    const std::size_t i = flight.index;
    // Waits if the page is still being recognised, and passes on an error from its thread.
    RecognisedRaster recognised = QV_TRY(flight.recognized.get());
    ocr::OcrPage& result = recognised.page;
    QV_TRY(check_pdf_page_recognition(context, budget, result, language, path));
    const bool quarter = result.turn == 90 || result.turn == 270;
    const RenderSize& raster = recognised.raster;
    // A raster rendered at 2550 x 3300 and turned by 90 must come back as 3300 x 2550. The word
    // coordinates are later divided by these sizes, so a mismatch would put the words in the wrong
    // place on the page.
    if (result.raster_width != (quarter ? raster.height : raster.width) ||
        result.raster_height != (quarter ? raster.width : raster.height) || result.page_index != i) {
      return std::unexpected(decode_failed(path, "OCR returned mismatched page geometry"));
    }
    const std::vector<ocr::Line> lines = QV_TRY(ocr_lines_in_reading_order(result, path));
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) joined += (k > 0 ? "\n" : "") + lines[k].text;
    std::string text = normalize_whitespace(joined);
    // A page that gave no words gets no layer and no entry in `texts`, and is not counted as left
    // alone. The validator then compares only its appearance.
    if (!text.empty()) {
      for (const ocr::Line& line : lines) {
        // Line and token texts are both registered: the layer is written from a line's tokens
        // where it has some and from its whole text where it has none, and a character without a
        // code would be dropped.
        QV_TRY(core::register_text_layer_chars(pass.chars, line.text, path));
        for (const ocr::Token& token : line.tokens) QV_TRY(core::register_text_layer_chars(pass.chars, token.text, path));
      }
      total = core::pdf_saturating_add(total, text.size());
      // The charge is 256 bytes for each byte of text gathered so far. A total above 2^56 - 1
      // would overflow when multiplied by 256, so the largest value is charged in its place.
      const std::uint64_t charge =
          total > (std::uint64_t{1} << 56) - 1 ? std::numeric_limits<std::uint64_t>::max() : total * 256;
      QV_TRY(core::pdf_charge_allocation(budget, charge, path));
      pass.texts[i] = std::move(text);
      ++pass.backends[ocr_backend_name(result.backend)];
      // `result` is moved away here, so its backend is counted in the line before.
      pass.annotate.push_back(SearchablePage{pages[i], std::move(result)});
    }
    const float f = static_cast<float>(i + 1) / static_cast<float>(n);
    // Held at 0.94, so the last page taken does not report the stage as complete.
    if (std::isfinite(f)) core::job_report_fraction(context, core::JobStage::Transform, std::min(f, 0.94F));
    return {};
  };

  // At least one, so that the bound of four windows on waiting pages can never be zero.
  const std::uint64_t window = std::max<std::uint64_t>(engine.ocr->parallel_pages(), 1);
  // Recognitions that ended, told by their threads: a page that waits to be
  // taken in order holds only its words, so it gives its place and its
  // raster's bytes to the next page. At most four windows' pages wait.
  struct Ended {
    std::mutex mutex;
    std::condition_variable signal;
    std::uint64_t pages = 0;
    std::uint64_t bytes = 0;
  } ended;
  // Declared after `ended` and the helpers above, and therefore destroyed before them. The
  // destructor of a future from std::async waits for its thread, so on an early return the running
  // threads finish while everything they refer to still exists. Moving this declaration up would
  // break that.
  std::deque<PageInFlight> flights;
  std::uint64_t started = 0;
  std::uint64_t started_bytes = 0;
  const auto take_first = [&]() -> core::Result<void> {
    // The page leaves the queue before it is taken, so a page whose check fails is not met again.
    PageInFlight flight = std::move(flights.front());
    flights.pop_front();
    return take(flight);
  };
  const auto take_all = [&]() -> core::Result<void> {
    while (!flights.empty()) QV_TRY(take_first());
    return {};
  };
  // Takes the pages already recognised at the front, then waits until a
  // page of `bytes` fits beside those still being recognised.
  const auto make_room = [&](std::uint64_t bytes) -> core::Result<void> {
    // Only the front page is looked at, which keeps the results in page order. When the queue is
    // full the front page is taken even if it is not ready, and taking it waits: with a window of
    // 4 this happens at 16 pages.
    while (!flights.empty() &&
           (flights.size() >= 4 * window ||
            flights.front().recognized.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      QV_TRY(take_first());
    }
    std::unique_lock lock(ended.mutex);
    ended.signal.wait(lock, [&] {
      const std::uint64_t running = started - ended.pages;
      // With nothing running, a page starts whatever its size; otherwise one larger than half the
      // budget would wait forever. With a limit of 1000 bytes and 300 in use, a page of 200 starts
      // at once and one of 250 waits.
      return running == 0 ||
             (running < window &&
              core::pdf_saturating_add(started_bytes - ended.bytes, bytes) <= budget.allocation_limit / 2);
    });
    return {};
  };
  // Tells the waiting thread that a page's recognition ended, however it
  // ended.
  struct EndTold {
    Ended* ended;
    std::uint64_t bytes;
    // A destructor covers a normal return, an early error and an exception alike. If an ended page
    // were not counted, make_room could wait for it without end.
    ~EndTold() {
      const std::lock_guard lock(ended->mutex);
      ++ended->pages;
      ended->bytes += bytes;
      ended->signal.notify_one();
    }
  };
  // Page i read: whether it needs recognition, and its size.
  const auto needs_text = [&](std::size_t i) -> core::Result<std::optional<core::PdfPageSize>> {
    QV_TRY(core::check_job_deadline(context));
    core::job_report_fraction(context, core::JobStage::Transform, 0.40F);
    const std::string own = QV_TRY(pdfium_page_text(api, pdfium, document, pages[i], static_cast<int>(i), budget, path));
    // No value means the page already has visible text and is left alone; a page holding only
    // white space still goes to recognition.
    if (has_visible_character(own)) return std::nullopt;
    return QV_TRY(core::pdf_page_size(document, pages[i], budget, path));
  };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto points = needs_text(i);
    if (!points) {
      // Pages before this one may still be running or waiting. They are taken first, and if one of
      // them failed its error is returned here in place of page i's.
      QV_TRY(take_all());
      return std::unexpected(std::move(points).error());
    }
    if (!*points) {
      ++pass.left_alone;
      continue;
    }
    const auto index = static_cast<std::uint32_t>(i);
    std::optional<PdfOcrRaster> rendered;
    if (!side_by_side) {
      auto made = render(pdfium, index, **points);
      if (!made) {
        QV_TRY(take_all());
        return std::unexpected(std::move(made).error());
      }
      rendered = std::move(*made);
    }
    // A raster rendered here is counted at its real size, after grey packing. One that its thread
    // has yet to render is counted at its upper bound.
    const std::uint64_t bytes = rendered ? rendered->image.pixels.size() : raster_bound(**points);
    QV_TRY(make_room(bytes));
    // Raised before the thread starts, so the ended counts can never overtake the started ones.
    // Their differences are unsigned and would wrap to huge values.
    ++started;
    started_bytes += bytes;
    flights.push_back(PageInFlight{i, {}});
    if (rendered) {
      // The raster is moved into the thread's function, because `rendered` goes out of scope at
      // the end of this loop step.
      flights.back().recognized =
          std::async(std::launch::async, [&recognise, &ended, bytes, raster = std::move(*rendered)]() mutable
                     -> core::Result<RecognisedRaster> {
            const EndTold told{&ended, bytes};
            return recognise(std::move(raster));
          });
    } else {
      // Values that belong to this loop step are captured by copy, as the loop moves on while the
      // thread runs. What is captured by reference outlives the futures.
      flights.back().recognized =
          std::async(std::launch::async, [&, bytes, index, page_points = **points]() -> core::Result<RecognisedRaster> {
            // Declared first, so it is destroyed last: the bytes are reported as free only after
            // the thread's own document and raster are gone.
            const EndTold told{&ended, bytes};
            auto own = PdfiumDocument::open(api, source);
            if (!own) return std::unexpected(pdfium_error(path, own.error()));
            PdfOcrRaster raster = QV_TRY(render(*own, index, page_points));
            return recognise(std::move(raster));
          });
    }
  }
  QV_TRY(take_all());
  if (pass.left_alone == n) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, "This PDF is already searchable."));
  }
  // There were pages without text, but recognition found no words on any of them; writing an
  // unchanged copy would be of no use.
  if (pass.annotate.empty()) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, path, core::kNoRecognizedWordsText));
  }
  return pass;
}

// Writes one note for each recognition backend that was used, for example "Added searchable text
// to 1 page (name)", then the general warnings. Runs after the layers are written, so a job that
// fails there gets no such notes.
void add_searchable_notes(const RecognitionPass& pass, core::JobContext& context) {
  for (const auto& [backend, count] : pass.backends) {
    context.job_notes.push_back(core::ReportNote{
        core::ReportNoteCode::Other,
        fmt::format("Added searchable text to {} {} ({})", count, count == 1 ? "page" : "pages", backend)});
  }
  context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, "Recognized text can contain mistakes."});
  if (pass.left_alone > 0) {
    context.job_notes.push_back(
        core::ReportNote{core::ReportNoteCode::Other, "Pages that already had text were left as they were."});
  }
}

// Maps a point of the rendered raster to page coordinates. u and v run from the raster's left and
// top edges, while page y grows upwards, hence the subtraction in the default case. With the box 0
// 0 612 792 and a 2550 x 3300 raster, the point (1275, 825) has u 0.5 and v 0.25 and lands on
// (306, 594). Width and height must not be 0.
PagePoint raster_to_page(const ocr::Point& point, const core::PdfVisibleBox& view, std::uint32_t width,
                         std::uint32_t height) {
  const double u = point.x / width;
  const double v = point.y / height;
  const core::PdfPageBox& b = view.box;
  const double wb = b.x1 - b.x0;
  const double hb = b.y1 - b.y0;
  switch (view.rotation) {
    // On a page shown turned by 90, the raster's horizontal axis runs along the page's height. The
    // raster's top left corner is the box corner (x0, y0), so u moves y and v moves x.
    case 90: return PagePoint{b.x0 + v * wb, b.y0 + u * hb};
    case 180: return PagePoint{b.x1 - u * wb, b.y0 + v * hb};
    case 270: return PagePoint{b.x1 - v * wb, b.y1 - u * hb};
    default: return PagePoint{b.x0 + u * wb, b.y1 - v * hb};
  }
}

// Adds an X until the name is free: if the page already has "QuorvantaOCR", the result is
// "QuorvantaOCRX". Replacing an existing entry would change the font of the page's own text.
std::string text_layer_resource_name(const core::PdfDictionary& fonts) {
  std::string name = "QuorvantaOCR";
  while (fonts.contains(name)) name += 'X';
  return name;
}

// Undoes the turn recognition applied, since page coordinates are worked out from the raster as
// rendered. For an upright raster 3300 wide and a turn of 90, the point (100, 50) goes back to
// (50, 3200) in the rendered raster of 2550 x 3300.
ocr::Point rendered_point(const ocr::Point& point, const ocr::OcrPage& page) {
  const double width = page.raster_width;
  const double height = page.raster_height;
  switch (page.turn) {
    case 90: return ocr::Point{point.y, width - point.x};
    case 180: return ocr::Point{width - point.x, height - point.y};
    case 270: return ocr::Point{height - point.y, point.x};
    default: return point;
  }
}

// Builds the text operators for a page, one positioned run per word in reading order. Each word is
// stretched to the width of its recognised box, so a selection in a reader covers the printed
// word.
core::Result<std::string> text_layer_words(const ocr::OcrPage& page, const core::PdfVisibleBox& view,
                                           std::string_view font_name, const core::TextLayerCharMap& chars,
                                           const core::PdfBudget& budget, const fs::path& path) {
  if (page.raster_width == 0 || page.raster_height == 0) {
    return std::unexpected(decode_failed(path, "invalid OCR raster dimensions"));
  }
  // The raster as rendered, before recognition turned it upright.
  const bool quarter = page.turn == 90 || page.turn == 270;
  const std::uint32_t rendered_width = quarter ? page.raster_height : page.raster_width;
  const std::uint32_t rendered_height = quarter ? page.raster_width : page.raster_height;
  std::string out;
  const std::vector<ocr::Line> lines = QV_TRY(ocr_lines_in_reading_order(page, path));
  for (const ocr::Line& line : lines) {
    std::vector<const ocr::Token*> words;
    // Stands in as a single word when the line has no tokens. `words` holds pointers, so this
    // object has to live as long as the loop over them.
    ocr::Token whole{line.text, line.quad, ocr::BoxPrecision::line};
    if (line.tokens.empty()) {
      if (has_visible_character(line.text)) words.push_back(&whole);
    } else {
      for (const ocr::Token& token : line.tokens) {
        if (has_visible_character(token.text)) words.push_back(&token);
      }
    }
    for (std::size_t k = 0; k < words.size(); ++k) {
      QV_TRY(core::pdf_check_deadline(budget, path));
      const ocr::Token& word = *words[k];
      std::array<PagePoint, 4> q{};
      for (std::size_t c = 0; c < 4; ++c) {
        q[c] = raster_to_page(rendered_point(word.quad[c], page), view, rendered_width, rendered_height);
        if (!std::isfinite(q[c].x) || !std::isfinite(q[c].y)) {
          return std::unexpected(decode_failed(path, "invalid recognized token coordinates"));
        }
      }
      // The corners are used in the order top left, top right, bottom right, bottom left as the
      // word is read. Corner 3 starts the base line, corner 2 ends it, and corner 0 gives the
      // height. The length is taken with hypot, so slanted words work too.
      const PagePoint base = q[3];
      const double dx = q[2].x - base.x;
      const double dy = q[2].y - base.y;
      const double w = std::hypot(dx, dy);
      const double h = std::hypot(q[0].x - base.x, q[0].y - base.y);
      // Written as a negated comparison so that NaN is refused as well. Both values are divided by
      // or used as a size below.
      if (!(w > 0) || !(h > 0)) return std::unexpected(decode_failed(path, "empty recognized token bounds"));
      const double a = dx / w;
      const double b = dy / w;
      // The origin moves a fifth of the height from the bottom edge into the box, at right angles
      // to the base, leaving room for letters that reach below the line. For a level word at (100,
      // 200) with width 50 and height 10 it is (100, 202); for a slanted word the shift is turned
      // with it.
      const double e = base.x - 0.2 * h * dy / w;
      const double f = base.y + 0.2 * h * dx / w;
      // The separator lets a reader extract separate words and lines. It is not part of the letter
      // count below, so it advances beyond the word's box.
      const std::string shown = word.text + (k + 1 == words.size() ? "\n" : " ");
      // A glyph advances at least a quarter of its size: readers take a
      // letter drawn closer to the one before as a duplicate of it (bold
      // drawn twice) and drop it, which a word box far taller than its
      // letters are wide would otherwise bring about (a line of text
      // running down the page).
      const double letters = static_cast<double>(scalar_count(word.text));
      // At least one letter is certain here, because words without a visible character were
      // filtered out above. A word of 5 letters, 50 wide and 10 high, keeps size 10. One of 10
      // letters, 10 wide and 100 high, is cut to size 4.
      const double size = std::min(h, 4 * w / letters);
      // The percentage that makes the letters fill the width when each advances half the font
      // size. In the first example it is 200, so 5 letters of 10 each cover 50; in the second it
      // is 50, so 10 letters of 1 each cover 10.
      const double scaling = 100 * w / (size * 0.5 * letters);
      std::string hex;
      for (std::size_t i = 0; i < shown.size();) {
        const std::size_t length = core::utf8_sequence_length(shown, i);
        if (length == 0) {
          ++i;
          continue;
        }
        const auto code = chars.find(core::utf8_decode(shown, i, length));
        // Codes are written as four hex digits, two bytes each. A character without a code is left
        // out.
        if (code != chars.end()) hex += fmt::format("{:04X}", code->second);
        i += length;
      }
      // Each word sets its own size, scaling and absolute matrix, so nothing carries over from the
      // word before. The matrix only turns and moves; stretching is left to Tz.
      out += fmt::format("/{} {} Tf\n{} Tz\n{} {} {} {} {} {} Tm\n<{}> Tj\n", font_name, fixed8(size), fixed8(scaling),
                         fixed8(a), fixed8(b), fixed8(-b), fixed8(a), fixed8(e), fixed8(f), hex);
      QV_TRY(core::pdf_charge_output_and_allocation(budget, out.size(), path));
    }
  }
  return out;
}

core::Result<void> write_page_text_layer(core::PdfDocument& document, core::PdfOrderedIdSet& changed,
                                         core::PdfObjectId page, const ocr::OcrPage& recognized,
                                         core::PdfObjectId font, const core::TextLayerCharMap& chars,
                                         const core::PdfBudget& budget, const fs::path& path) {
  QV_TRY(core::pdf_check_deadline(budget, path));
  const core::PdfVisibleBox view = QV_TRY(core::page_visible_box(document, page, budget, path));
  const std::optional<PdfObject> inherited =
      QV_TRY(core::pdf_inherited_attribute(document, page, "Resources", budget, path));
  // The resources may be inherited from a parent node. They are copied and later set on the page
  // itself, so other pages under the same parent keep theirs.
  core::PdfDictionary resources =
      QV_TRY(dictionary_copy(document, inherited ? &*inherited : nullptr, budget, path));
  core::PdfDictionary fonts = QV_TRY(dictionary_copy(document, resources.find("Font"), budget, path));
  const std::string name = text_layer_resource_name(fonts);
  fonts.set(name, core::pdf_reference(font.number, font.generation));
  resources.set("Font", PdfObject(std::in_place_type<core::PdfDictionary>, std::move(fonts)));

  const std::string words = QV_TRY(text_layer_words(recognized, view, name, chars, budget, path));
  core::PdfArray contents = QV_TRY(page_content_entries(document, page, budget, path));
  const std::string inverse = QV_TRY(core::content_inverse_matrix(document, page, budget, path));
  // The page's earlier streams can leave text settings behind, and BT does not reset them, so
  // spacing, rise and leading are set to 0. Mode 3 paints nothing, which keeps the appearance
  // equal to the baseline. The inverse matrix stands before the words because their positions are
  // in page coordinates, and q and Q keep all of it inside the layer.
  const std::string content =
      "q\n" + inverse + "BT\n0 Tc 0 Tw 0 Ts 0 TL 3 Tr\n/" + name + " 1 Tf\n" + words + "ET\nQ\n";
  QV_TRY(core::pdf_charge_output_and_allocation(budget, content.size(), path));

  const core::PdfDictionary* original = QV_TRY(core::pdf_library_result(core::pdf_get_dictionary(document, page), path));
  // Copied before the new stream is added, so the pointer into the document is not used after the
  // document has changed.
  core::PdfDictionary copy = *original;
  core::PdfStream stream;
  stream.content.assign(content.begin(), content.end());
  const core::PdfObjectId layer = QV_TRY(core::pdf_library_result(
      core::pdf_add_object(document, PdfObject(std::in_place_type<core::PdfStream>, std::move(stream))), path));
  // An incremental save gets its objects from `changed`, so the new stream and the altered page
  // both have to be entered there.
  changed.insert(layer);
  // The layer goes after the existing content entries, so the page's own streams stay as they are.
  contents.push_back(core::pdf_reference(layer.number, layer.generation));
  copy.set("Contents", PdfObject(std::in_place_type<core::PdfArray>, std::move(contents)));
  copy.set("Resources", PdfObject(std::in_place_type<core::PdfDictionary>, std::move(resources)));
  document.objects[page] = PdfObject(std::in_place_type<core::PdfDictionary>, std::move(copy));
  changed.insert(page);
  return {};
}

core::Result<std::vector<std::optional<std::string>>> build_searchable_text_layer(
    core::PdfDocument& document, core::PdfOrderedIdSet& changed, const PdfiumDocument& pdfium,
    std::span<const std::uint8_t> source, const PdfEngineState& engine, const std::string& language,
    core::JobContext& context, const core::PdfBudget& budget, const fs::path& path) {
  RecognitionPass pass =
      QV_TRY(recognize_pages_without_text(engine, document, pdfium, source, language, context, budget, path));
  // Read before the font is built, to tell its new objects from the old ones. With a highest
  // number of 40 and a font at 45, objects 41 to 45 are marked as changed. This relies on the font
  // object being the last one numbered.
  const std::uint32_t highest = document.max_id;
  const core::PdfObjectId font = QV_TRY(core::build_text_layer_font(pass.chars, document, path));
  for (std::uint32_t number = highest + 1; number <= font.number; ++number) changed.insert(core::PdfObjectId{number, 0});
  for (const SearchablePage& page : pass.annotate) {
    QV_TRY(write_page_text_layer(document, changed, page.page, page.recognized, font, pass.chars, budget, path));
  }
  add_searchable_notes(pass, context);
  // The explicit move is needed because a member of a local is not moved on return by itself. An
  // entry without a value marks a page that got no layer.
  return std::move(pass.texts);
}

// Gives the SHA-256 of the page's pixels, so 32 bytes a page are kept in place of a raster. Two
// digests can be compared only if both renderings used the same width and height, which is why the
// baseline stores them.
core::Result<std::array<std::uint8_t, 32>> render_page_digest(const PdfiumApi& api, const PdfiumDocument& document,
                                                              int index, std::uint32_t width, std::uint32_t height,
                                                              const core::PdfBudget& budget, const fs::path& path) {
  QV_TRY(core::pdf_check_deadline(budget, path));
  auto page = load_page(api, document, index);
  if (!page) return std::unexpected(pdfium_error(path, page.error()));
  auto raster = render_page_to_rgba(api, page->get(), RenderSize{width, height, 72.0});
  if (!raster) return std::unexpected(pdfium_error(path, raster.error()));
  return core::sha256(std::span<const std::uint8_t>(raster->rgba));
}

core::Result<void> validate_searchable_output(const SearchableCheck& check, int fd, const fs::path& path) {
  const core::PdfBudget& budget = check.budget;
  QV_TRY(core::pdf_check_deadline(budget, path));
  // Saving can leave the file position anywhere, so it is set back to the start before the file is
  // read.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(
        core::error_from_io("rewind searchable PDF validation", path, core::IoError::from_errno(errno), false));
  }
  const core::PdfSource mapped = QV_TRY(core::map_pdf_bounded(budget, fd, budget.output_byte_limit, path));
  const std::span<const std::uint8_t> bytes = mapped->bytes();
  const core::PdfDocument document = QV_TRY(core::load_pdf_document(mapped, budget, path));
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  // Pages are matched to the baseline by index from here on, so the counts must agree first.
  if (pages.size() != check.baseline.size()) {
    return std::unexpected(validation_failed(path, "Searchable PDF page count changed"));
  }
  {
    const PdfiumApi& api = check.pdfium->api();
    // The document is opened after the guard and so is closed before the lock is released.
    auto guard = QV_TRY(lock_pdfium(*check.pdfium, budget, path));
    auto pdfium = PdfiumDocument::open(api, bytes);
    if (!pdfium) return std::unexpected(pdfium_error(path, pdfium.error()));
    const int counted = pdfium->page_count();
    if (counted < 0 || static_cast<std::size_t>(counted) != pages.size()) {
      return std::unexpected(validation_failed(path, "Searchable PDF page count changed"));
    }
    for (std::size_t i = 0; i < check.baseline.size(); ++i) {
      QV_TRY(core::pdf_check_deadline(budget, path));
      const PageDigest& expected = check.baseline[i];
      const int index = static_cast<int>(i);
      const auto digest = QV_TRY(render_page_digest(api, *pdfium, index, expected.width, expected.height, budget, path));
      mapped->release_all();
      if (digest != expected.digest) return std::unexpected(validation_failed(path, "Searchable PDF appearance changed"));
      // Pages without recorded words are done once their appearance matches: those that had text
      // already, and those where recognition found none.
      if (i >= check.texts.size() || !check.texts[i]) continue;
      const std::string text = QV_TRY(pdfium_page_text(api, *pdfium, document, pages[i], index, budget, path));
      // The text is read back through PDFium, so this tests the font's mapping and the layer's
      // position in the visible box together with the words.
      if (!searchable_text_holds_words(text, *check.texts[i])) {
        return std::unexpected(validation_failed(path, "Searchable PDF text did not match recognized words"));
      }
    }
  }
  return core::pdf_check_deadline(budget, path);
}

// An error that is already a refusal passes through unchanged, so its text is not replaced a
// second time. Any other keeps its kind and path and gets new wording.
core::Error searchable_refusal(const core::Error& error) {
  if (core::is_refusal(error)) return error;
  return core::refusal(error.kind, error.path, core::searchable_pdf_refusal_text(error));
}

core::Result<void> SearchableValidator::validate(int fd, const fs::path& path, const core::IntakeLimits&,
                                                 const core::ValidationProgress&) const {
  // Works from the check's own budget; the limits and the progress sink handed in are not used.
  auto checked = validate_searchable_output(*check_, fd, path);
  if (!checked) return std::unexpected(searchable_refusal(checked.error()));
  return checked;
}

namespace {

core::Result<core::EngineOutput> searchable_job(const PdfEngine& engine, const core::PlannedJob& job,
                                                core::JobContext& context, const core::PdfBudget& budget) {
  if (job.inputs.empty()) {
    // There is no source to name, so the error carries the destination.
    return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, job.destination, "missing PDF source"));
  }
  const core::IntakeRecord& source = job.inputs.front();
  const fs::path& path = source.path;
  const PdfEngineState& state = engine.state();
  // What the job cannot do without is tested before the source is opened, so a missing component
  // is reported at once.
  if (!state.pdfium) return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, kPdfiumNotInstalled));
  if (!ocr_service_available(state)) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, kNoTextRecognition));
  }
  const core::PdfSource mapped = QV_TRY(core::open_pdf_source(budget, source));
  const std::span<const std::uint8_t> bytes = mapped->bytes();
  core::PdfDocument document = QV_TRY(core::load_pdf_document(mapped, budget, path));
  note_repaired_source(context, document, path);
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  // Tested here as well as in the recognition pass, so a document with too many pages is refused
  // before the baseline is rendered.
  if (pages.size() > kMaxSearchablePages) {
    return std::unexpected(
        core::pdf_error(ErrorKind::LimitsExceeded, path, "Text recognition is limited to 500 pages per job"));
  }

  // Validation happens after this function has returned, so the check holds its own share of the
  // library and a copy of the budget.
  auto check = std::make_shared<SearchableCheck>();
  check->pdfium = state.pdfium;
  check->budget = budget;
  check->pages = pages;
  core::PdfOrderedIdSet changed;
  {
    const PdfiumApi& api = state.pdfium->api();
    // Every document of the job is its own, opened under this guard: with a
    // library that keeps documents apart, pages are rendered side by side.
    auto guard = QV_TRY(state.pdfium->thread_safe_documents() ? lock_pdfium_shared(*state.pdfium, budget, path)
                                                               : lock_pdfium(*state.pdfium, budget, path));
    auto pdfium = PdfiumDocument::open(api, bytes);
    if (!pdfium) return std::unexpected(pdfium_error(path, pdfium.error()));
    const int counted = pdfium->page_count();
    // Text, sizes and renderings of page i are drawn from both parsers, so they have to agree on
    // the number of pages.
    if (counted < 0 || static_cast<std::size_t>(counted) != pages.size()) {
      return std::unexpected(decode_failed(path, "PDF parsers disagree on page count"));
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const core::PdfPageSize points = QV_TRY(core::pdf_page_size(document, pages[i], budget, path));
      const RenderSize size = QV_TRY(pdf_render_dimensions(budget, path, points.width, points.height, 72.0));
      // The size calculation lowers the DPI when a page would exceed the budget. Such a page is
      // refused, and the small margin below 72 allows for rounding.
      if (size.dpi < 71.999) {
        return std::unexpected(
            core::pdf_error(ErrorKind::LimitsExceeded, path, "PDF page exceeds 72 DPI validation budget"));
      }
      // PDFium has the source bytes open, not the edited document, so this records the appearance
      // before any layer exists.
      const auto digest =
          QV_TRY(render_page_digest(api, *pdfium, static_cast<int>(i), size.width, size.height, budget, path));
      check->baseline.push_back(PageDigest{size.width, size.height, digest});
      mapped->release_all();
    }
    const std::string language = pdf_job_language(job);
    // The ids the catalog leads to are handed to the numbering before any object is added. A new
    // object must not take a number the file already refers to, or an old reference would suddenly
    // lead to it.
    core::PdfIdSet referenced =
        QV_TRY(core::pdf_walk_catalog(document, core::PdfCatalogWalk::AllEntries, budget, path));
    QV_TRY(core::pdf_next_object_id(document, referenced, path));
    check->texts =
        QV_TRY(build_searchable_text_layer(document, changed, *pdfium, bytes, state, language, context, budget, path));
  }

  // The PDFium guard was released with the block above, so staging and saving do not hold up other
  // users of the library.
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Encode, 0.50F);
  const core::FormatId format = QV_TRY(pdf_lookup_output_format("pdf", path));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format.as_str()));
  if (!core::pdf_can_append_update(document, bytes)) {
    // The document is written whole (see pdf_can_append_update).
    QV_TRY(core::pdf_save_document(document, staged.file.fd(), staged.file.path(), budget, false));
  } else {
    // Appends to the source bytes the objects listed in `changed`, so an object that was edited
    // but not entered there would not reach the file.
    QV_TRY(core::pdf_save_incremental_update(document, bytes, changed, staged.file.fd(), staged.file.path(),
                                             budget, mapped.get()));
  }
  // From here the check is shared as constant, and ownership passes to the validator that travels
  // with the staged file.
  staged.validator = core::CustomWithProgressValidator{std::make_shared<const SearchableValidator>(std::move(check))};
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, std::move(staged)});
}

}  // namespace

core::Result<core::EngineOutput> make_pdf_searchable(const PdfEngine& engine, const core::PlannedJob& job,
                                                     core::JobContext& context, const core::PdfBudget& budget) {
  // The single place where the job's errors are reworded, so the steps inside can return plain
  // errors.
  auto made = searchable_job(engine, job, context, budget);
  if (!made) return std::unexpected(searchable_refusal(made.error()));
  return made;
}

}  // namespace quorvanta::engines::pdf
