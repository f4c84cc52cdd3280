/*
 * Recovers the page texts of one PDF while checking twice that the file stayed the same. The first
 * check compares the opened file with the intake record; the second, after extraction, compares
 * fresh metadata with that taken before opening. Between them the same bytes go to the object
 * reader and to PDFium, whose page counts must agree before text is extracted. The PDFium lock is
 * held just for that second parser's block.
 */
#include "engines/pdf/pdf_text_recovery.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/intake/intake.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_streams.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_text_string.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/pdf/pdf_text.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/syscalls.h"

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::ErrorKind;

namespace {

std::function<void()>& recovery_hook() {
  static std::function<void()> hook;
  return hook;
}

bool same_metadata(const platform::EntryMetadata& a, const platform::EntryMetadata& b) {
  // One differing field counts as a change, so a permissions edit that leaves the content alone
  // still ends the recovery with SourceChanged.
  return a.kind == b.kind && a.identity == b.identity && a.size == b.size && a.permissions == b.permissions &&
         a.modified == b.modified && a.changed == b.changed && a.mount_id == b.mount_id && a.immutable == b.immutable;
}

// The catalog's Lang when it is a well-formed tag; any failure on the way
// gives none.
std::optional<std::string> catalog_language(const core::PdfDocument& document, const core::PdfBudget& budget,
                                            const fs::path& path) {
  const core::PdfObject* root = document.trailer.find("Root");
  if (root == nullptr) return std::nullopt;
  auto catalog = core::pdf_resolve_reference(document, *root, budget, path);
  if (!catalog) return std::nullopt;
  const auto* dictionary = (*catalog)->get_if<core::PdfDictionary>();
  if (dictionary == nullptr) return std::nullopt;
  const core::PdfObject* lang = dictionary->find("Lang");
  if (lang == nullptr) return std::nullopt;
  auto value = core::pdf_resolve_reference(document, *lang, budget, path);
  if (!value) return std::nullopt;
  const auto* string = (*value)->get_if<core::PdfString>();
  if (string == nullptr) return std::nullopt;
  auto text = core::pdf_decode_text_string(string->bytes);
  if (!text) return std::nullopt;
  return valid_language_tag(*text);
}

}  // namespace

core::Result<RecoverySource> read_recovery_source(const core::IntakeRecord& source, const core::PdfBudget& budget) {
  const fs::path& path = source.path;
  platform::EntryRoute route = QV_TRY(core::open_pinned_input(source));
  // Taken before the file is opened and mapped, so that the final comparison also covers the
  // opening and the reading.
  auto opened = platform::route_entry_metadata(route);
  if (!opened) return std::unexpected(core::error_from_io("inspect PDF source", path, std::move(opened).error(), false));
  auto fd = platform::route_open_file(route, false);
  if (!fd) return std::unexpected(core::error_from_io("open PDF source", path, std::move(fd).error(), false));
  struct stat status {};
  // fstat looks at the descriptor that is then mapped, not at the name, so the size and time
  // compared belong to the file being read.
  if (platform::syscalls().fstat(fd->get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect PDF source", path, core::IoError::from_errno(errno), false));
  }
  // Seconds and nanoseconds both have to match: a file saved again within the same second at the
  // same size is still refused when its nanoseconds differ.
  if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) != source.size ||
      status.st_mtim.tv_sec != source.modified.seconds ||
      status.st_mtim.tv_nsec != static_cast<long>(source.modified.nanoseconds)) {
    return std::unexpected(core::pdf_error(ErrorKind::SourceChanged, path, "PDF changed since intake"));
  }
  core::PdfSource bytes =
      QV_TRY(core::map_pdf_bounded(budget, fd->get(), core::pdf_source_read_limit(budget), path));
  return RecoverySource{std::move(route), std::move(*opened), std::move(bytes)};
}

core::Result<void> check_recovery_source_unchanged(const RecoverySource& source, const fs::path& path) {
  auto now = platform::route_entry_metadata(source.route);
  if (!now) return std::unexpected(core::error_from_io("reinspect PDF source", path, std::move(now).error(), false));
  if (!same_metadata(source.opened, *now)) {
    return std::unexpected(core::pdf_error(ErrorKind::SourceChanged, path, "PDF changed during text recovery"));
  }
  return {};
}

void set_text_recovery_hook_for_tests(std::function<void()> hook) { recovery_hook() = std::move(hook); }

void run_text_recovery_hook() {
  // Calling an empty std::function throws, so an unset hook is skipped.
  if (recovery_hook()) recovery_hook()();
}

core::Result<PdfTextRecovery> recover_pdf_text(const PdfEngine& engine, const core::PlannedJob& plan,
                                               core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const core::PdfBudget budget = core::pdf_budget_from_job(context);
  // front() on an empty vector is undefined, so a plan without inputs reports its error with an
  // empty path.
  const fs::path first_path = plan.inputs.empty() ? fs::path() : plan.inputs.front().path;
  if (plan.inputs.size() != 1) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedInput, first_path, "expected one PDF source"));
  }
  const core::IntakeRecord& source = plan.inputs.front();
  const fs::path& path = source.path;
  const PdfEngineState& state = engine.state();
  if (!state.pdfium) {
    return std::unexpected(core::pdf_error(ErrorKind::UnsupportedConversion, path, state.unavailable_reason));
  }
  const RecoverySource read = QV_TRY(read_recovery_source(source, budget));
  // A span does not own its bytes: the source in `read` has to live until the digest below is
  // computed.
  const std::span<const std::uint8_t> bytes = read.bytes->bytes();
  const core::PdfDocument document = QV_TRY(core::load_pdf_document(read.bytes, budget, path));
  note_repaired_source(context, document, path);
  const std::vector<core::PdfObjectId> pages = QV_TRY(core::pdf_page_tree(document, budget, path));
  QV_TRY(core::pdf_check_page_streams(document, pages, budget, path));
  PdfTextRecovery recovery;
  recovery.first_page_size = QV_TRY(core::pdf_page_size(document, pages.front(), budget, path));
  recovery.language = catalog_language(document, budget, path);
  {
    const PdfiumApi& api = state.pdfium->api();
    // The document is declared after the guard, so it is destroyed first, while the lock is still
    // held, on early returns too. The block ends before the hook and the recheck, which then run
    // without the lock.
    auto guard = QV_TRY(lock_pdfium(*state.pdfium, budget, path));
    auto pdfium = PdfiumDocument::open(api, bytes);
    if (!pdfium) return std::unexpected(pdfium_error(path, pdfium.error()));
    pdfium->stop_with(budget);
    const int counted = pdfium->page_count();
    // The sign is tested before the cast, since -1 would become a huge size_t. With 3 pages from
    // the object reader and 2 from PDFium the recovery fails, because extraction is handed both
    // views of the document.
    if (counted < 0 || static_cast<std::size_t>(counted) != pages.size()) {
      return std::unexpected(core::pdf_error(ErrorKind::DecodeFailed, path, "PDF parsers disagree on page count"));
    }
    PdfTextExtraction extraction =
        QV_TRY(extract_pdf_text(state, plan, true, context, budget, *pdfium, document, pages));
    recovery.pages = std::move(extraction.pages);
    recovery.used_ocr = extraction.ocr_used;
  }
  run_text_recovery_hook();
  QV_TRY(check_recovery_source_unchanged(read, path));
  context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::LossyConversion, std::string(kLayoutLostNote)});
  QV_TRY(core::pdf_check_deadline(budget, path));
  // Hashes the bytes both parsers were given, not a second read of the file, so digest and text
  // belong together.
  recovery.source_sha256 = core::sha256(bytes);
  return recovery;
}

}  // namespace quorvanta::engines::pdf
