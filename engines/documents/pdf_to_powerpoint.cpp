/*
 * Turns a PDF into a presentation in which every page becomes a picture slide with the page's
 * recovered text as its notes. The source is first copied into a private folder, and the text and
 * raster jobs both read that copy, so the notes and pictures come from the same bytes. Text and
 * images are then paired by page index, which is why the images are sorted and the two counts
 * compared before any slide is built. The package is planned in memory, stored into a staged file
 * and then handed to the validator that will check that file. Budgets derived from the job's
 * limits bound each step, and the job deadline is tested between pages and between writes.
 */
#include "engines/documents/pdf_to_powerpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "core/document/document_output.h"
#include "core/document/preflight.h"
#include "core/engine/engine_registry.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/output_decoders.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_budget.h"
#include "engines/documents/nested_pdf_job.h"
#include "engines/documents/page_sheet.h"
#include "engines/documents/pdf_first_page.h"
#include "engines/documents/pptx_validator.h"
#include "engines/documents/source_helpers.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
namespace fs = std::filesystem;
namespace block = core::document_block;

// Caps one write so that the deadline is checked between pieces: 200000 bytes take at least four
// writes, three of 65536 and one of 3392.
constexpr std::size_t kCopyStep = 65536;
// The literal is split after \x93 because a hex escape takes in every hex digit that follows, so
// the 5 of 500 would otherwise become part of it.
constexpr std::string_view kPageLimitText = "PowerPoint export is limited to 1\xE2\x80\x93" "500 pages";

core::Error pptx_error(ErrorKind kind, const fs::path& path, std::string detail) {
  return core::document_error(kind, path, std::move(detail));
}

// An unset clock falls back to the steady clock, so deadlines computed here work for jobs that
// carry no clock of their own.
core::MonotonicInstant now_on(const core::MonotonicClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Returns a reference so that the setter below can replace the one process-wide hook. Access is
// not synchronised, so the hook must not be changed while a conversion is running.
std::function<void()>& snapshot_hook() {
  static std::function<void()> hook;
  return hook;
}

// Copies the pinned source into `snapshot` under the identity checks.
core::Result<void> snapshot_source(const core::IntakeRecord& input, const fs::path& snapshot, std::uint64_t limit,
                                   const core::JobContext& context) {
  const fs::path& path = input.path;
  platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  // Taken before the file is opened and compared again after the copy, so the two readings enclose
  // the whole time in which the source is read.
  auto before = platform::route_entry_metadata(entry);
  if (!before) return std::unexpected(core::error_from_io("inspect PDF source", path, std::move(before).error(), false));
  auto file = platform::route_open_file(entry, false);
  if (!file) return std::unexpected(core::error_from_io("open PDF source", path, std::move(file).error(), false));
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect PDF source", path, core::IoError::from_errno(errno), false));
  }
  // Checks the descriptor actually opened, not the name: it must be a regular file and still match
  // what intake recorded.
  if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
    return std::unexpected(pptx_error(ErrorKind::SourceChanged, path, "PDF changed since intake"));
  }
  // O_EXCL makes the open fail if the name already exists, so the snapshot is never written over
  // or through another file. Mode 0600 gives access to the owner alone.
  platform::UniqueFd out(::open(snapshot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) {
    return std::unexpected(core::error_from_io("create PDF snapshot", path, core::IoError::from_errno(errno), true));
  }
  // The whole source is held in memory here, which is why its limit is a small share of the decode
  // allocation.
  const std::string bytes = QV_TRY(core::read_document_limited(file->get(), limit, path));
  std::string_view rest = bytes;
  while (!rest.empty()) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t wrote = ::write(out.get(), rest.data(), std::min(rest.size(), kCopyStep));
    if (wrote < 0) {
      // An interrupted write stored nothing and `rest` is unchanged, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(core::error_from_io("write PDF snapshot", path, core::IoError::from_errno(errno), true));
    }
    // Advances by what was really written; a short write leaves the remainder for the next round.
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Runs after the copy and before the second metadata reading, so a change the hook makes to the
  // source falls inside the checked window.
  if (snapshot_hook()) snapshot_hook()();
  auto after = platform::route_entry_metadata(entry);
  if (!after) return std::unexpected(core::error_from_io("reinspect PDF source", path, std::move(after).error(), false));
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(pptx_error(ErrorKind::SourceChanged, path, "PDF changed during snapshot"));
  }
  return {};
}

// Recognises the errors that mean a PDF has no text, as opposed to a failed recovery. Kind and
// exact wording must both match, so rewording either message where it is produced would make such
// PDFs fail instead of getting slides with empty notes.
bool no_text_answer(const core::Error& error) {
  return error.kind == ErrorKind::UnsupportedInput &&
         (error.detail == "No text found in this PDF" ||
          error.detail == "This PDF has no selectable text, and text recognition isn't included in this build.");
}

// The pixel size in a rendered page's header.
core::Result<std::pair<std::uint32_t, std::uint32_t>> rendered_page_size(const fs::path& image,
                                                                         const core::JobContext& context,
                                                                         const fs::path& path) {
  const auto failed = [&](std::string_view why) {
    return pptx_error(ErrorKind::DecodeFailed, path, fmt::format("inspect rendered PDF page: {}", why));
  };
  platform::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(failed(core::IoError::from_errno(errno).message()));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(failed(core::IoError::from_errno(errno).message()));
  // The reader is bounded by the file's size as just measured and by the time the job has left,
  // turned into an instant on the job's clock.
  core::BufferedSource source = core::new_buffered_source(
      8192, core::BoundedSource(image, std::move(fd), now_on(context.clock) + core::job_time_remaining(context),
                                context.cancel, static_cast<std::uint64_t>(status.st_size), context.clock));
  const core::ValidationLimits limits{context.intake_limits.max_decode_alloc_bytes, context.intake_limits.max_image_side};
  // Only the header is requested, since the slide needs the picture's dimensions and not its
  // pixels.
  auto header = core::decode_jpeg_output(source, limits, core::DecodeScope::Header);
  if (!header) return std::unexpected(failed(header.error().text));
  return std::make_pair(header->width, header->height);
}

std::string inline_text(const core::DocumentInlines& inlines) {
  std::string out;
  core::append_inline_text(inlines, out, '\n');
  return out;
}

}  // namespace

// Appends the blocks to `out` in reading order as plain paragraphs, recursing into quotes and list
// items, whose nesting is not marked by indentation. A block of a kind not tested here adds
// nothing.
void flatten_notes_blocks(const core::DocumentBlocks& blocks, std::vector<std::string>& out) {
  for (const core::DocumentBlock& item : blocks) {
    if (const auto* heading = std::get_if<block::Heading>(&item.value)) {
      out.push_back(inline_text(heading->inlines));
    } else if (const auto* paragraph = std::get_if<block::Paragraph>(&item.value)) {
      out.push_back(inline_text(paragraph->inlines));
    } else if (const auto* quote = std::get_if<block::Quote>(&item.value)) {
      flatten_notes_blocks(quote->blocks, out);
    } else if (const auto* code = std::get_if<block::Code>(&item.value)) {
      out.push_back(code->text);
    } else if (const auto* list = std::get_if<block::List>(&item.value)) {
      for (std::size_t i = 0; i < list->items.size(); ++i) {
        // An item may flatten to several paragraphs; remembering where it starts lets the marker
        // go on the first one alone.
        const std::size_t first = out.size();
        flatten_notes_blocks(list->items[i], out);
        // An empty item still gets a paragraph, so `out[first]` exists and later items keep their
        // numbers.
        if (out.size() == first) out.emplace_back();
        std::string prefix = "\xE2\x80\xA2 ";
        if (list->start) {
          // Numbering follows the list's own start: with start 3, the item at index 1 becomes "4.
          // ".
          prefix = fmt::format("{}. ", core::pdf_saturating_add(*list->start, i));
        }
        // Inner lists have already placed their markers, so an item holding only a numbered list
        // starting at 1 begins with a bullet followed by "1. ".
        out[first].insert(0, prefix);
      }
    } else if (const auto* table = std::get_if<block::Table>(&item.value)) {
      // One paragraph per row, with tabs between cells. An empty cell keeps its tab, so later
      // cells stay in their columns: a, empty, b gives a, two tabs, b.
      const auto row = [&](const core::DocumentRow& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (c > 0) line += '\t';
          line += inline_text(cells[c]);
        }
        out.push_back(std::move(line));
      };
      if (table->table.header) row(*table->table.header);
      for (const core::DocumentRow& cells : table->table.rows) row(cells);
    }
  }
}

// Parses the page text as Markdown and flattens it into notes paragraphs. The result is never
// empty: a page without text gives one empty paragraph.
core::Result<std::vector<std::string>> slide_notes_paragraphs(std::string_view page_text, std::uint64_t output_limit,
                                                              std::uint64_t text_budget, const fs::path& path,
                                                              const core::JobContext& context) {
  const core::MarkdownDocument document =
      QV_TRY(core::preflight_markdown_document(page_text, output_limit, text_budget, path, context));
  std::vector<std::string> paragraphs;
  flatten_notes_blocks(document.blocks, paragraphs);
  if (paragraphs.empty()) paragraphs.emplace_back();
  std::uint64_t bytes = 0;
  std::uint64_t units = 0;
  for (const std::string& paragraph : paragraphs) {
    bytes += paragraph.size();
    units += utf16_units(paragraph);
  }
  // The two limits use different measures, bytes for the output and UTF-16 units for the text: "é"
  // counts as two bytes but one unit. Reaching a limit exactly is allowed.
  if (bytes > output_limit || units > text_budget) {
    return std::unexpected(pptx_error(ErrorKind::LimitsExceeded, path, "PowerPoint notes text allocation limit exceeded"));
  }
  return paragraphs;
}

// Counts UTF-8 bytes, whereas the per-page check holds the same budget against UTF-16 units, so
// for non-ASCII text the total is the stricter measure.
std::uint64_t total_notes_bytes(const std::vector<SlideSource>& slides) {
  std::uint64_t total = 0;
  for (const SlideSource& slide : slides)
    for (const std::string& paragraph : slide.notes) total = core::pdf_saturating_add(total, paragraph.size());
  return total;
}

// Passing an empty function removes the hook, as the snapshot step tests it before calling.
void set_snapshot_hook_for_tests(std::function<void()> hook) { snapshot_hook() = std::move(hook); }

// Gives the images a fixed order, since directory listing promises none. Names compare byte by
// byte, not as numbers: "10.jpg" sorts before "2.jpg", so page order relies on page numbers padded
// to equal width.
void sort_slide_image_paths(std::vector<fs::path>& paths) {
  std::ranges::sort(paths, [](const fs::path& a, const fs::path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
      const std::string& x = ia->native();
      const std::string& y = ib->native();
      if (x == y) continue;
      // The first differing component decides. Bytes compare as unsigned, so those from 0x80 up
      // sort after ASCII even where char is signed.
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
      });
    }
    // A path that is a leading part of another comes first; equal paths give false, as the sort
    // requires of its comparison.
    return ia == a.end() && ib != b.end();
  });
}

// Runs the conversion in dependent steps: snapshot, text, page images, slides, package, staged
// file. Errors name the user's source path, not the private copy, except when there isn't exactly
// one input and the destination is named instead.
core::Result<core::EngineOutput> pdf_to_pptx(const DocumentsEngine& engine, const core::PlannedJob& job,
                                             core::JobContext& context) {
  if (job.inputs.size() != 1) {
    return std::unexpected(pptx_error(ErrorKind::UnsupportedInput, job.destination, "expected one PDF source"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  if (!engine.pdf_engine()) {
    return std::unexpected(pptx_error(ErrorKind::UnsupportedConversion, path, std::string(kRenderingReason)));
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, core::stage_fraction(core::JobStage::Decode));

  // Shares of one allocation limit. With 512 MiB, the snapshot may take 16 MiB, the notes 4 MiB
  // and the writer 32 MiB, the first and last being lowered further by the input and output
  // limits.
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  const std::uint64_t output_limit = context.engine_limits.max_output_bytes;
  const std::uint64_t snapshot_limit = std::min(allocation / 32, context.intake_limits.max_input_bytes);
  const std::uint64_t notes_budget = allocation / 128;
  const std::uint64_t writer_budget = std::min(allocation / 16, output_limit);

  auto folder = core::create_owned_working_folder(job.destination);
  if (!folder) return std::unexpected(core::error_from_io("stage private PDF snapshot", path, std::move(folder).error(), true));
  const fs::path snapshot = folder->path() / "document.pdf";
  QV_TRY(snapshot_source(input, snapshot, snapshot_limit, context));

  core::PinnedInputs pinned = core::new_pinned_inputs(job.limits);
  const core::IntakeRecord record = QV_TRY(
      pin_private_pdf(pinned, snapshot, pptx_error(ErrorKind::DecodeFailed, path, "missing PDF snapshot")));

  const core::EngineRegistry registry = private_pdf_registry(engine.pdf_engine());
  // The raster job gets empty parameters, while the text job below receives the caller's, so the
  // user's options affect the notes but not the pictures.
  const core::PlannedJob raster_job = QV_TRY(plan_nested_pdf_job(
      "convert.pdf.jpg", record, {}, registry, pptx_error(ErrorKind::EncodeFailed, path, "missing PDF raster job")));
  const core::PlannedJob text_job = QV_TRY(plan_nested_pdf_job(
      "convert.pdf.md", record, job.params, registry, pptx_error(ErrorKind::EncodeFailed, path, "missing PDF text job")));

  // The nested jobs run under a copy of this job's context whose plan is
  // the nested job: their outputs stay in the private folder, their notes
  // are dropped, their progress counts for this job.
  core::JobContext nested = context;
  nested.plan = &text_job;
  std::optional<pdf::PdfTextRecovery> text;
  // A PDF without text is accepted and leaves `text` unset; any other error ends the conversion.
  if (auto recovered = pdf::recover_pdf_text(*engine.pdf_engine(), text_job, nested)) {
    text = std::move(*recovered);
  } else if (!no_text_answer(recovered.error())) {
    return std::unexpected(recovered.error());
  }
  // `nested` is a copy, so its progress must be carried back before it is replaced. Taking the
  // larger value keeps progress from moving backwards.
  context.last_fraction = std::max(context.last_fraction, nested.last_fraction);

  QV_TRY(core::check_job_deadline(context));
  // A fresh copy keeps whatever the text job left in its context, such as notes, out of the raster
  // job.
  nested = context;
  nested.plan = &raster_job;
  core::EngineOutput rendered = QV_TRY(pdf::dispatch_pdf_operation(*engine.pdf_engine(), raster_job, nested));
  context.last_fraction = std::max(context.last_fraction, nested.last_fraction);
  // `images` points into `rendered`, and the slides refer to the pictures by path, so `rendered`
  // must stay in scope until the package is stored.
  auto* images = std::get_if<core::StagedFilesOutput>(&rendered);
  if (images == nullptr) {
    return std::unexpected(pptx_error(ErrorKind::EncodeFailed, path, "PDF rasterizer did not return page images"));
  }
  std::vector<fs::path> pages;
  std::error_code listing;
  fs::directory_iterator entries(images->outputs.root(), listing);
  if (listing) {
    return std::unexpected(
        core::error_from_io("list private slide images", path, core::IoError::from_errno(listing.value()), true));
  }
  for (; entries != fs::directory_iterator(); entries.increment(listing)) {
    if (listing) break;
    pages.push_back(entries->path());
  }
  // A failed increment also yields the end iterator, so this test is what tells a broken listing
  // from a finished one.
  if (listing) {
    return std::unexpected(core::error_from_io("read private slide image entry", path,
                                               core::IoError::from_errno(listing.value()), true));
  }
  sort_slide_image_paths(pages);
  // When text was recovered, there must be one text per image; this makes `text->pages[i]` below
  // valid and keeps notes with their own page.
  if (pages.empty() || pages.size() > 500 || (text && text->pages.size() != pages.size())) {
    return std::unexpected(pptx_error(ErrorKind::LimitsExceeded, path, std::string(kPageLimitText)));
  }

  PageSize page_size;
  // Slide size follows the first page, taken from the text job when it ran successfully and
  // otherwise read from the snapshot.
  if (text) {
    page_size = {text->first_page_size.width, text->first_page_size.height};
  } else {
    page_size = QV_TRY(read_first_page_size(snapshot, path, allocation));
  }

  std::vector<SlideSource> slides;
  slides.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    const auto [width, height] = QV_TRY(rendered_page_size(pages[i], context, path));
    const std::string_view page_text = text ? std::string_view(text->pages[i]) : std::string_view();
    std::vector<std::string> notes = QV_TRY(slide_notes_paragraphs(page_text, output_limit, notes_budget, path, context));
    slides.push_back({pages[i], width, height, std::move(notes)});
  }
  // Each page was checked alone, so many pages within the budget can still exceed it together.
  if (total_notes_bytes(slides) > notes_budget) {
    return std::unexpected(pptx_error(ErrorKind::LimitsExceeded, path, "PowerPoint text allocation limit exceeded"));
  }

  // Only the last extension goes: "report.final.pdf" gives the title "report.final". The title
  // must be valid UTF-8, which a file name need not be.
  const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  const std::string title = stem.empty() ? std::string("document") : core::utf8_lossy(stem);
  const auto [slide_width, slide_height] = pptx_slide_size(page_size.width, page_size.height);
  PresentationPackage package = QV_TRY(write_pptx_package(title, slide_width, slide_height, slides, writer_budget, path));

  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  if (!core::canonical_format_id("pptx")) {
    return std::unexpected(pptx_error(ErrorKind::EncodeFailed, path, "unknown PowerPoint format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "pptx"));
  // Storing has to come before the next statement, which moves `package` into the validator.
  QV_TRY(store_pptx_package(package, slides, staged.file.fd(), output_limit, path, context));
  staged.validator = core::CustomValidator{std::make_shared<const PptxOutputValidator>(
      std::move(package), context.cancel, now_on(context.clock) + core::job_time_remaining(context), context.clock,
      output_limit, context.intake_limits)};
  // Added once the file has been stored, so a failed conversion leaves no such note in the job.
  context.job_notes.push_back({core::ReportNoteCode::LossyConversion, std::string(kPictureSlidesNote)});
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
