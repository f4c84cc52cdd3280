// Text recovery for the documents engine: the Markdown text of every page of
// one pinned PDF, read once and parsed by both the object reader and PDFium,
// with the catalog's language, the first page's size and the digest of the
// bytes read, and the promise that the file did not change meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/hash/sha256.h"
#include "core/job/job_context.h"
#include "core/intake/intake_record.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_page_geometry.h"
#include "core/pdf/pdf_source.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::pdf {

class PdfEngine;

struct PdfTextRecovery {
  std::vector<std::string> pages;  // Markdown, one per page
  std::optional<std::string> language;
  core::PdfPageSize first_page_size;
  core::Sha256Digest source_sha256{};
  bool used_ocr = false;
};

// The page texts of the plan's one PDF. Fails with SourceChanged when the
// file differs from intake ("PDF changed since intake") or changed while it
// was read ("PDF changed during text recovery").
core::Result<PdfTextRecovery> recover_pdf_text(const PdfEngine& engine, const core::PlannedJob& plan,
                                               core::JobContext& context);

// The pinned source of a recovery, read once: its route, its metadata when
// opened and its bytes. SourceChanged "PDF changed since intake" when it is
// no longer the file intake recorded.
struct RecoverySource {
  platform::EntryRoute route;
  platform::EntryMetadata opened;
  core::PdfSource bytes;
};
core::Result<RecoverySource> read_recovery_source(const core::IntakeRecord& source, const core::PdfBudget& budget);

// SourceChanged "PDF changed during text recovery" when the entry's metadata
// moved since it was opened.
core::Result<void> check_recovery_source_unchanged(const RecoverySource& source, const std::filesystem::path& path);

// Called after extraction, before the second look at the source (both
// recoveries).
void set_text_recovery_hook_for_tests(std::function<void()> hook);
void run_text_recovery_hook();

}  // namespace quorvanta::engines::pdf
