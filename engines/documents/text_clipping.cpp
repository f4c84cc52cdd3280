/*
 * Turns a text clipping into the job's target format and routes in-memory documents, including
 * those from RTFD packages, to the converter that fits. A clipping is read, parsed into its
 * flavours and reduced to one payload, which convert_inline_document sends on by target and source
 * format. Plain text going to txt, md or html is written here without the helper. The clipping's
 * metadata is read before opening and again after the conversion, so a change in between discards
 * the finished output.
 */
#include "engines/documents/text_clipping.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/document/document_output.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/textconv/html_output.h"
#include "core/textconv/text_input.h"
#include "engines/documents/ebook_conversion.h"
#include "engines/documents/pages_via_helper.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/system_text.h"
#include "engines/documents/text_clipping_reader.h"
#include "engines/documents/text_extraction.h"
#include "engines/documents/text_output_check.h"
#include "engines/documents/word_conversion.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::documents {

namespace {

namespace fs = std::filesystem;
using core::ErrorKind;

constexpr std::string_view kConvert = "convert document";
constexpr std::uint64_t kClippingCap = 16777216;

std::unexpected<core::Error> clipping_error(ErrorKind kind, const fs::path& path, std::string_view detail) {
  return std::unexpected(core::error_with_detail(kind, kConvert, path, detail));
}

std::unexpected<core::Error> io_failure(std::string_view operation, const fs::path& path, core::IoError io) {
  return std::unexpected(core::error_from_io(operation, path, std::move(io), false));
}

bool plain_target(std::string_view target) { return target == "txt" || target == "md" || target == "html"; }

}  // namespace

core::Result<core::EngineOutput> convert_inline_document(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                         core::JobContext& context, std::string_view target,
                                                         InlineSource source, const fs::path& path) {
  // The order of these tests matters. Pages comes first and takes every source format; plain text
  // for a plain target must be caught before the helper test below, or it would be refused when no
  // helper exists. The target only picks the route here: apart from write_clipping_text, the
  // converters are not given it.
  if (target == "pages") return write_pages_via_helper(engine, job, context, source);
  if (source.format == "txt" && plain_target(target)) return write_clipping_text(source.bytes, target, path, context);
  if (target == "epub") return convert_to_epub(engine.helper(), job, context, source);
  if (target == "docx") return convert_to_word(engine.helper(), job, context, source);
  if (plain_target(target)) {
    if (!engine.helper()) return clipping_error(ErrorKind::UnsupportedConversion, path, kHelperReason);
    return extract_document_text_or_html(*engine.helper(), job, context, source);
  }
  // Reached by the remaining targets, an empty one included. As a source is always passed,
  // convert_text_document sends it to Office rendering.
  return convert_text_document(engine, job, context, source);
}

core::Result<core::EngineOutput> convert_text_clipping(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                       core::JobContext& context) {
  if (job.inputs.empty()) return clipping_error(ErrorKind::DecodeFailed, job.destination, "missing input");
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  if (job.inputs.size() > 1 || input.is_directory)
    return clipping_error(ErrorKind::DecodeFailed, path, "expected one clipping file");
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // The smallest bound wins: an allocation limit of 256 MiB gives 8 MiB, below the 16 MiB cap. The
  // same limit applies to the raw file and later to the decoded payload.
  const std::uint64_t clipping_limit = std::min({allocation / 32, context.intake_limits.max_input_bytes, kClippingCap});

  const platform::EntryRoute entry = QV_TRY(core::open_pinned_input(input));
  auto before = platform::route_entry_metadata(entry);
  if (!before) return io_failure("inspect clipping", path, std::move(before).error());
  auto file = platform::route_open_file(entry, false);
  if (!file) return io_failure("open clipping", path, std::move(file).error());
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) return io_failure("inspect clipping file", path, core::IoError::from_errno(errno));
  // Compared before reading, so a file that no longer matches its intake record is never parsed.
  if (!core::pinned_status_matches(input, status))
    return clipping_error(ErrorKind::SourceChanged, path, "clipping changed since intake");
  const std::string bytes = QV_TRY(core::read_document_limited(file->get(), clipping_limit, path));
  // The descriptor is not needed during the conversion; the later check goes through `entry`.
  file->reset();

  ClippingFlavours flavours = QV_TRY(parse_clipping_plist(bytes, path));
  const std::string target(operation_id_part(job.operation != nullptr ? std::string_view(job.operation->id) : "", 2));
  ClippingPayload payload = QV_TRY(clipping_text_or_error(std::move(flavours), !plain_target(target), path));
  // The earlier limit covered the clipping file. The payload is a new string produced by decoding,
  // so its size is tested on its own.
  if (payload.bytes.size() > clipping_limit)
    return clipping_error(ErrorKind::LimitsExceeded, path, "decoded clipping byte limit exceeded");
  if (payload.other_flavours) context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, std::string(kClippingPicturesNote)});

  InlineSource source{std::move(payload.format), std::move(payload.bytes)};
  core::EngineOutput output = QV_TRY(convert_inline_document(engine, job, context, target, std::move(source), path));

  // Read only after the conversion has finished, so that the comparison with `before` spans all of
  // the work and not just the read.
  auto after = platform::route_entry_metadata(entry);
  if (!after) return io_failure("reinspect clipping", path, std::move(after).error());
  if (!same_entry_metadata(*before, *after))
    return clipping_error(ErrorKind::SourceChanged, path, "clipping changed during conversion");
  QV_TRY(core::check_job_deadline(context));
  return output;
}

core::Result<core::EngineOutput> write_clipping_text(std::string_view text, std::string_view target,
                                                     const fs::path& path, core::JobContext& context) {
  const core::TextBudget budget = core::text_budget_from_context(context);
  QV_TRY(core::text_check_budget(budget, 1, 1, path));
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // Stricter than the clipping limit, dividing by 128 instead of 32. With 1 GiB of allocation and
  // a large enough input limit, a 10 MiB payload passes the 16 MiB bound in convert_text_clipping
  // but is refused here at 8 MiB.
  const std::uint64_t text_limit = std::min({context.intake_limits.max_input_bytes, allocation / 128, kClippingCap});
  if (text.size() > text_limit) return clipping_error(ErrorKind::LimitsExceeded, path, "text input byte limit exceeded");
  const std::string decoded = QV_TRY(core::decode_text_input(text, path, false));
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

  std::string output = decoded;
  // Despite its name, write_html_document serves both md and html and is told which by `target`.
  // For txt the decoded text is the output as it stands.
  if (target != "txt") output = QV_TRY(core::write_html_document(decoded, "txt", target, path, budget));
  // With 1 GiB of allocation this is 128 MiB, or the engine's output limit if that is lower. The
  // size is tested before staging, so an oversized result creates no staged file.
  const std::uint64_t output_limit = std::min(allocation / 8, context.engine_limits.max_output_bytes);
  if (output.size() > output_limit)
    return clipping_error(ErrorKind::LimitsExceeded, path, "clipping output byte limit exceeded");
  if (!core::canonical_format_id(target)) return clipping_error(ErrorKind::DecodeFailed, path, "unknown target");
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, std::string(target)));
  QV_TRY(write_in_pieces(staged.file.fd(), output, context, "write clipping text", path));
  // The validator takes over the expected text by move, so this must come after the pieces are
  // written. The target is copied into a string because the validator travels with the staged file
  // and may outlive the caller's view.
  staged.validator =
      text_output_validator(TextOutputCheck{std::move(output), std::string(target), output_limit, budget}, path);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
