/*
 * Turns the PDF sources of one job into staged output: a single merged, reorganised or compressed
 * file, or a directory with one file for each page. Sources are loaded in the requested order into
 * entries, each a document with a list of zero-based page indices. Page selection and ordering
 * only edit those lists; pages are copied when the assembler runs. Page geometry is read from the
 * finished in-memory document before it is saved and stored in a validator, which later reopens
 * the written bytes and compares. The budget bounds loading, building and checking alike.
 */
#include "engines/pdf/pdf_restructure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "core/output/staging.h"
#include "core/pdf/pdf_assemble.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_save.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_render.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;
using core::PdfBudget;

namespace {

// Compares a written PDF with what was built in memory, by page geometry and by dangling
// references, then has PDFium draw its first page. It owns its expectations and a share of the
// PDFium handle, so it can outlive the job code that made it. A null handle skips the drawing and
// keeps the structural checks.
class RestructuredPdfCheck final : public core::FileValidator {
 public:
  RestructuredPdfCheck(std::shared_ptr<const PdfiumHandle> pdfium,
                       std::vector<core::PdfPageGeometry> expected, core::PdfIdSet allowed,
                       PdfBudget budget)
      : pdfium_(std::move(pdfium)),
        expected_(std::move(expected)),
        allowed_(std::move(allowed)),
        budget_(std::move(budget)) {}

  // The intake limits passed in are ignored; the budget captured at construction governs size and
  // time. The cheaper structural checks come before the render, so a file with wrong pages fails
  // without PDFium being called.
  core::Result<void> validate(int fd, const fs::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress& progress) const override {
    // A descriptor that has just been written stands after its last byte, so it is put back to the
    // start before reading.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      return std::unexpected(core::error_from_io("rewind PDF validation", path,
                                                 core::IoError::from_errno(errno), false));
    }
    // The mapping is bounded by the output limit, since this is a file the job produced. It stays
    // in scope to the end because the render check reads the same bytes.
    const core::PdfSource bytes =
        QV_TRY(core::map_pdf_bounded(budget_, fd, budget_.output_byte_limit, path));
    // The callback may be empty, hence the test before each call.
    if (progress) progress(0.25);
    const core::PdfDocument document = QV_TRY(core::load_pdf_document(bytes, budget_, path));
    // A reference to an absent object passes only if it is in the set that assembly or compression
    // reported for this document.
    QV_TRY(core::pdf_check_dangling_references(document, allowed_, budget_, path));
    const std::vector<core::PdfPageGeometry> found =
        QV_TRY(core::pdf_page_geometry_list(document, budget_, path));
    // Comparing the lists covers count, order and boxes at once: three expected pages against two
    // found fail on length alone.
    if (found != expected_) {
      return std::unexpected(core::pdf_error(ErrorKind::ValidationFailed, path,
                                             "PDF page count, boxes or order changed"));
    }
    if (progress) progress(0.6);
    if (pdfium_) QV_TRY(check_pdf_renders(*pdfium_, budget_, bytes->bytes(), path));
    QV_TRY(core::pdf_check_deadline(budget_, path));
    if (progress) progress(1.0);
    return {};
  }

 private:
  std::shared_ptr<const PdfiumHandle> pdfium_;
  std::vector<core::PdfPageGeometry> expected_;
  core::PdfIdSet allowed_;
  PdfBudget budget_;
};

// The features of a merged source's catalog that the merge leaves behind.
core::Result<void> note_dropped_features(const core::PdfDocument& document, const PdfBudget& budget,
                                         const fs::path& path, std::set<std::string>& dropped) {
  const core::PdfObject* root =
      QV_TRY(core::pdf_library_result(document.trailer.get("Root"), path));
  // The trailer normally holds an indirect reference to the catalog, which must be followed before
  // its keys can be read.
  const core::PdfObject* resolved =
      QV_TRY(core::pdf_resolve_reference(document, *root, budget, path));
  const core::PdfDictionary* catalog =
      QV_TRY(core::pdf_library_result(resolved->as_dictionary(), path));
  // Only the presence of a key counts. The set is shared by all sources, so a feature found in
  // several of them is noted once.
  if (catalog->contains("Outlines")) dropped.insert("Outlines");
  if (catalog->contains("AcroForm")) dropped.insert("Forms (AcroForm)");
  if (catalog->contains("PageLabels")) dropped.insert("Page labels");
  if (catalog->contains("Dests")) dropped.insert("Named destinations");
  if (const core::PdfObject* names = catalog->find("Names")) {
    // Unlike the catalog itself, a name dictionary that cannot be resolved does not fail the job;
    // it just adds no note.
    if (auto target = core::pdf_resolve_reference(document, *names, budget, path)) {
      const core::PdfDictionary* dictionary = (*target)->get_if<core::PdfDictionary>();
      if (dictionary != nullptr && dictionary->contains("Dests"))
        dropped.insert("Named destinations");
    }
  }
  return {};
}

// Selection, page order and rotation of an organise job on its one source.
core::Result<std::int64_t> organise(const core::PlannedJob& job, const PdfBudget& budget,
                                    const fs::path& path, core::PdfSourceEntry& entry) {
  std::vector<std::uint64_t> selection;
  const core::ParamValue* pages = core::params_lookup(job.params, "pages");
  const std::vector<std::uint32_t>* numbers = pages != nullptr ? pages->as_page_list() : nullptr;
  // A missing or empty page list selects the entry's whole list.
  if (numbers != nullptr && !numbers->empty()) {
    selection.reserve(numbers->size());
    for (const std::uint32_t number : *numbers) {
      if (number == 0) {
        return std::unexpected(
            core::pdf_error(ErrorKind::InvalidOptions, path, "page numbers start at one"));
      }
      // Page numbers from the user start at 1 and indices at 0; the zero test above keeps this
      // subtraction from wrapping.
      selection.push_back(number - 1);
    }
  } else {
    selection = entry.pages;
  }
  QV_TRY(core::pdf_check_page_count(budget, selection.size(), path));
  // The order permutes positions within the selection, not page numbers. Pages 3, 1, 5 give the
  // selection 2, 0, 4, and the order 2, 0, 1 then yields the indices 4, 2, 0.
  const std::vector<std::uint64_t> order =
      QV_TRY(permutation_param(job, "page_order", selection.size()));
  entry.pages.clear();
  for (const std::uint64_t k : order) entry.pages.push_back(selection[k]);

  const core::ParamValue* rotation = core::params_lookup(job.params, "rotation");
  const std::string* text = rotation != nullptr ? rotation->as_choice() : nullptr;
  if (text == nullptr) return 0;
  std::int64_t degrees = 0;
  const char* end = text->data() + text->size();
  const auto [stop, failure] = std::from_chars(text->data(), end, degrees);
  // The number must take up the whole text: "90" gives 90, while "90deg" stops early and "+90"
  // does not parse, so both are rejected.
  if (text->empty() || failure != std::errc() || stop != end) {
    return std::unexpected(
        core::pdf_error(ErrorKind::InvalidOptions, path, "invalid page rotation"));
  }
  return degrees;
}

// Writes each listed page to its own file in a staged directory, with a validator registered for
// each. Checks run on 4 to 16 threads when documents are independent; an unknown processor count
// is reported as 0 and becomes 4.
core::Result<core::EngineOutput> split(const PdfEngineState& engine, core::JobContext& context,
                                       const core::PlannedJob& job, const PdfBudget& budget,
                                       const fs::path& path, core::PdfSourceEntry& entry) {
  const core::PlannedJob* outer = context.plan;
  // Staging receives only the context, so this job's plan is swapped in for the call. The old plan
  // goes back before the result is examined, so an early return on failure cannot leave the
  // context pointing at this job.
  context.plan = &job;
  auto staging = core::stage_output_directory(context);
  context.plan = outer;
  core::StagedOutputs staged = QV_TRY(std::move(staging));
  // Each page file's check draws one small picture of its page: where the
  // library lets documents be drawn side by side, one check per processor.
  if (engine.pdfium && engine.pdfium->thread_safe_documents())
    staged.validation_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16);
  const std::uint64_t total = entry.pages.size();
  const std::vector<core::PdfObjectId> tree = QV_TRY(core::pdf_page_tree(entry.document, budget, path));
  std::uint64_t written = 0;
  for (std::size_t k = 0; k < entry.pages.size(); ++k) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    // Only what this page reaches is copied, so splitting stays linear in
    // the document's size.
    std::vector<core::PdfSourceEntry> one;
    // The extracted document has a single page, so its page list is just index 0, whatever the
    // page's place in the source.
    one.push_back(core::PdfSourceEntry{
        QV_TRY(core::pdf_page_document(entry.document, tree.at(entry.pages[k]), budget, path)), {0}});
    core::PdfAssembly assembly = QV_TRY(core::assemble_pdf_pages(std::move(one), 0, budget, path));
    const std::string name = pdf_numbered_output_name(path, k + 1, total, "pdf");
    const core::FormatId format = QV_TRY(pdf_lookup_output_format("pdf", path));
    std::vector<core::PdfPageGeometry> geometry =
        QV_TRY(core::pdf_page_geometry_list(assembly.document, budget, path));
    // The dangling set is copied here, not moved, as the assembly is still in use for the save
    // below.
    auto check = make_pdf_output_check(engine.pdfium, std::move(geometry),
                                       assembly.expected_dangling, budget);
    const fs::path file = QV_TRY(core::validate_staged_manifest(
        staged, name, format.as_str(), core::CustomWithProgressValidator{check, 1}));
    // O_EXCL makes an existing file of that name an error instead of overwriting it.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      return std::unexpected(
          core::error_from_io("create split PDF", file, core::IoError::from_errno(errno), true));
    }
    const std::uint64_t bytes =
        QV_TRY(core::pdf_save_document(assembly.document, fd.get(), file, budget, false));
    // The page file's writeback starts now, so that the flush of every
    // staged file before publication finds little left to do.
    (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // The limit applies to all page files together: three files of 40 bytes are charged as 40, 80
    // and 120. Saturating addition keeps a huge sum from wrapping to a small one.
    written = core::pdf_saturating_add(written, bytes);
    QV_TRY(core::pdf_charge_output_bytes(budget, written, path));
    // With four pages this reports 0.25, 0.5 and 0.75, then 0.94 instead of 1, since the staged
    // files still have to be validated.
    const float fraction = static_cast<float>(k + 1) / static_cast<float>(total);
    if (std::isfinite(fraction))
      core::job_report_fraction(context, core::JobStage::Encode, std::min(fraction, 0.94F));
  }
  return core::EngineOutput(core::StagedFilesOutput{std::move(staged)});
}

// Reports sizes and whether a requested target was met; a missed target adds a note and does not
// fail the job.
void add_compress_notes(const core::PlannedJob& job, core::JobContext& context, std::uint64_t in,
                        std::uint64_t out) {
  // 1000 bytes reduced to 750 give 25.0, and growth to 1100 gives -10.0. The lower bound of 1
  // avoids dividing by zero.
  const double r =
      (1.0 - static_cast<double>(out) / static_cast<double>(std::max<std::uint64_t>(in, 1))) *
      100.0;
  auto& notes = context.job_notes;
  notes.push_back({core::ReportNoteCode::Other,
                   fmt::format("PDF size: {} → {} bytes ({:.1f}% reduction).", in, out, r)});
  if (out >= in)
    notes.push_back({core::ReportNoteCode::Other, "Already optimized; no size reduction."});
  bool missed = false;
  const core::ParamValue* target = core::params_lookup(job.params, "target_bytes");
  const core::ParamValue* percent = core::params_lookup(job.params, "reduction_percent");
  if (const auto bytes = target != nullptr ? target->as_int() : std::nullopt) {
    missed = out > static_cast<std::uint64_t>(*bytes);
  }
  // The percentage is looked at only if the byte target was not missed, so at most one note about
  // a target is added. A wish for 30 against a reduction of 25 counts as missed.
  if (!missed) {
    if (const auto wanted = percent != nullptr ? percent->as_float() : std::nullopt)
      missed = *wanted > r;
  }
  if (missed) {
    // A file that grew is shown here as reduced by 0.0%, not by a negative figure.
    notes.push_back({core::ReportNoteCode::Other,
                     fmt::format("Target not reached without lossy compression; reduced by {:.1f}%",
                                 std::max(r, 0.0))});
  }
}

}  // namespace

// Returns the order stored under the key, or 0 to count - 1 if it is absent or empty. Callers
// index with the result unchecked, so anything but a full permutation is an error.
core::Result<std::vector<std::uint64_t>> permutation_param(const core::PlannedJob& job,
                                                           std::string_view key,
                                                           std::uint64_t count) {
  const core::ParamValue* value = core::params_lookup(job.params, key);
  const std::vector<std::uint64_t>* given = value != nullptr ? value->as_order() : nullptr;
  std::vector<std::uint64_t> order;
  if (given != nullptr && !given->empty()) {
    order = *given;
  } else {
    order.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) order[i] = i;
  }
  bool valid = order.size() == count;
  std::unordered_set<std::uint64_t> seen;
  for (const std::uint64_t index : order) {
    if (!valid) break;
    // With the right length, in-range and distinct entries make a permutation. For a count of 3,
    // the list 2, 0, 1 passes, while 0, 0, 2 fails at its second entry.
    valid = index < count && seen.insert(index).second;
  }
  if (!valid) {
    return std::unexpected(core::pdf_error(ErrorKind::InvalidOptions, job.destination,
                                           "order must be a permutation of every item"));
  }
  return order;
}

// The budget is copied into the check, which is kept with the staged output after the caller's own
// reference may be gone.
std::shared_ptr<const core::FileValidator> make_pdf_output_check(
    std::shared_ptr<const PdfiumHandle> pdfium, std::vector<core::PdfPageGeometry> expected,
    core::PdfIdSet allowed_dangling, const PdfBudget& budget) {
  return std::make_shared<const RestructuredPdfCheck>(std::move(pdfium), std::move(expected),
                                                      std::move(allowed_dangling), budget);
}

// Loads every source before building anything, then picks the path by operation id. Split returns
// early with a directory; the rest share the build, save and validator steps below.
core::Result<core::EngineOutput> restructure_pdf(const PdfEngineState& engine,
                                                 const core::PlannedJob& job,
                                                 core::JobContext& context,
                                                 const PdfBudget& budget) {
  if (job.inputs.empty()) {
    return std::unexpected(
        core::pdf_error(ErrorKind::InvalidOptions, job.destination, "missing PDF source"));
  }
  const fs::path& first = job.inputs.front().path;
  if (core::params_lookup(job.params, "common_width") != nullptr) {
    return std::unexpected(core::pdf_error(ErrorKind::InvalidOptions, first, "not supported yet"));
  }
  // A job without an operation gets an empty id, which matches none of the special cases and so
  // takes the plain assembly path.
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  const std::vector<std::uint64_t> order =
      QV_TRY(permutation_param(job, "order", job.inputs.size()));
  std::vector<core::PdfSourceEntry> entries;
  std::set<std::string> dropped;
  // Two separate sums: total counts the source bytes, for the compression note, and held counts
  // the memory charged for all loaded documents at once.
  std::uint64_t total = 0;
  std::uint64_t held = 0;
  for (const std::uint64_t index : order) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    const core::IntakeRecord& source = job.inputs[index];
    core::PdfSource bytes = QV_TRY(core::open_pdf_source(budget, source));
    total = core::pdf_saturating_add(total, bytes->bytes().size());
    core::PdfDocument document = QV_TRY(core::load_pdf_document(bytes, budget, source.path));
    note_repaired_source(context, document, source.path);
    // The documents held together are charged what their loads hold.
    held = core::pdf_saturating_add(held, core::pdf_load_charge(bytes, document));
    QV_TRY(core::pdf_charge_allocation(budget, held, first));
    // The charge above still needs the source, so this reference is released only now.
    bytes.reset();
    const std::vector<core::PdfObjectId> pages =
        QV_TRY(core::pdf_page_tree(document, budget, source.path));
    if (id == "tool.pdf.merge")
      QV_TRY(note_dropped_features(document, budget, source.path, dropped));
    core::PdfSourceEntry entry{std::move(document), {}};
    entry.pages.resize(pages.size());
    // Each entry starts with all its pages in document order; organising may replace the list
    // later.
    for (std::size_t i = 0; i < pages.size(); ++i) entry.pages[i] = i;
    entries.push_back(std::move(entry));
  }
  for (const std::string& feature : dropped) {
    context.job_notes.push_back(
        {core::ReportNoteCode::MetadataDropped, feature + " were not carried over."});
  }
  // The first source in the requested order, which may differ from the first input: with the order
  // 1, 0 this is input 1. The order cannot be empty, as the inputs were checked above.
  const fs::path& path = job.inputs[order.front()].path;
  if (id == "tool.pdf.split_pages")
    return split(engine, context, job, budget, path, entries.front());

  std::int64_t rotation = 0;
  if (id == "tool.pdf.organize_pages")
    rotation = QV_TRY(organise(job, budget, path, entries.front()));
  const bool compress = id == "tool.pdf.compress";

  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Encode, 0.5F);
  core::PdfAssembly built;
  // Compression works on the document in place and bypasses the assembler; the other operations
  // give up their entries to it.
  if (compress) {
    built.document = std::move(entries.front().document);
    built.expected_dangling = QV_TRY(core::pdf_compress_document(built.document, budget, path));
  } else {
    built = QV_TRY(core::assemble_pdf_pages(std::move(entries), rotation, budget, first));
  }
  // Run before staging, so a badly built document fails without an output file being created. The
  // validator repeats the check on the written bytes.
  QV_TRY(
      core::pdf_check_dangling_references(built.document, built.expected_dangling, budget, path));
  std::vector<core::PdfPageGeometry> geometry =
      QV_TRY(core::pdf_page_geometry_list(built.document, budget, path));
  const core::FormatId format = QV_TRY(pdf_lookup_output_format("pdf", path));
  // The plan is swapped for the staging call and restored before the result is examined, as in
  // split.
  const core::PlannedJob* outer = context.plan;
  context.plan = &job;
  auto staging = core::stage_output_file(context, format.as_str());
  context.plan = outer;
  core::StagedFile staged = QV_TRY(std::move(staging));
  const std::uint64_t out = QV_TRY(core::pdf_save_document(built.document, staged.file.fd(),
                                                           staged.file.path(), budget, compress));
  if (compress) add_compress_notes(job, context, total, out);
  // Attached last because it takes over the geometry and the dangling set, which are not used
  // after this point.
  staged.validator = core::CustomWithProgressValidator{
      make_pdf_output_check(engine.pdfium, std::move(geometry), std::move(built.expected_dangling),
                            budget),
      1};
  return core::EngineOutput(core::StagedFileOutput{core::NoDetails{}, std::move(staged)});
}

}  // namespace quorvanta::engines::pdf
