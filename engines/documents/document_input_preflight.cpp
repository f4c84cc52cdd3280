/*
 * Chooses one check by the format id and returns either cleaned source bytes or a parsed Markdown
 * document. The first step that fails ends the call with its error. RTF and RTFD share their last
 * step, but the RTFD conversion in front of it always fails here, so an RTFD input ends in a
 * DecodeFailed error.
 */
#include "engines/documents/document_input_preflight.h"

#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "engines/documents/docx_preflight.h"
#include "engines/documents/rtf_preflight.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

core::Result<PreflightedDocument> rtf_source(std::string_view input, const std::filesystem::path& path) {
  CleanedSource cleaned = QV_TRY(preflight_rtf(input, path));
  return preflighted::Source{std::move(cleaned.bytes), cleaned.removed};
}

}  // namespace

std::expected<std::string, std::pair<core::DocumentConversionFailure, std::string>> convert_rtfd_to_rtf(
    std::string_view, std::uint64_t, const std::filesystem::path& path) {
  return std::unexpected(core::system_document_conversion(path.string()));
}

core::Result<PreflightedDocument> preflight_document_input(std::string_view input, std::string_view format,
                                                           std::uint64_t byte_limit, const std::filesystem::path& path,
                                                           const core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  if (format == "md") {
    if (input.size() > byte_limit) {
      return std::unexpected(
          core::document_error(ErrorKind::LimitsExceeded, path, "Markdown preflight byte limit exceeded"));
    }
    // The walk's second bound is a share of the job's decode allowance: 268435456 bytes give
    // 2097152.
    core::MarkdownDocument document = QV_TRY(core::preflight_markdown_document(
        input, byte_limit, job.intake_limits.max_decode_alloc_bytes / 128, path, job));
    return preflighted::Markdown{std::move(document)};
  }
  if (format == "rtf") return rtf_source(input, path);
  if (format == "txt") {
    if (input.size() > byte_limit) {
      return std::unexpected(
          core::document_error(ErrorKind::LimitsExceeded, path, "Plain text preflight byte limit exceeded"));
    }
    if (const auto fault = core::find_utf8_fault(input)) {
      return std::unexpected(
          core::document_error(ErrorKind::DecodeFailed, path, "Plain text requires UTF-8: " + core::utf8_fault_text(*fault)));
    }
    // The byte order mark is itself valid UTF-8, so it passes the test above and can be cut off
    // afterwards. One mark goes, it still counted towards byte_limit, and the cut is not reported
    // as removed content.
    if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    return preflighted::Source{std::string(input), false};
  }
  if (format == "docx") {
    CleanedSource cleaned = QV_TRY(preflight_docx(input, byte_limit, path, job));
    return preflighted::Source{std::move(cleaned.bytes), cleaned.removed};
  }
  if (format == "rtfd") {
    auto converted = convert_rtfd_to_rtf(input, byte_limit, path);
    if (!converted) {
      const auto& [failure, reported] = converted.error();
      return std::unexpected(core::document_error(
          ErrorKind::DecodeFailed, path,
          "process document " + reported + ": " + core::document_conversion_failure_text(failure)));
    }
    // The view into converted lasts through the call, and the result holds its own bytes.
    return rtf_source(*converted, path);
  }
  // The comparisons are exact, so "TXT" or an empty format ends here.
  return std::unexpected(core::document_error(ErrorKind::UnsupportedInput, path, "unsupported document input"));
}

}  // namespace quorvanta::engines::documents
