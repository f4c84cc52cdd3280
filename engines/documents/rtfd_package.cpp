/*
 * Converts an RTFD package by reading its main RTF into memory and passing it to
 * convert_inline_document, with the target taken from the operation id. A missing helper refuses
 * the job before the source is opened, and the folder is scanned only after the main part was
 * read. What else the folder holds ends up in a job note, not in the output.
 */
#include "engines/documents/rtfd_package.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "engines/documents/source_helpers.h"
#include "engines/documents/text_clipping.h"

namespace quorvanta::engines::documents {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMainPartCap = 16777216;  // 16 MiB
constexpr std::uint64_t kMostEntriesCounted = 100000;

// The package's entries other than its main part; every one of them is left
// out of the conversion.
std::uint64_t attachment_count(const fs::path& package) {
  std::error_code error;
  std::uint64_t count = 0;
  // An error ends the loop with the count so far, so an unreadable folder gives 0 or a partial
  // count instead of failing the conversion. A subfolder counts as one entry and is not entered.
  for (fs::directory_iterator it(package, error), end; !error && it != end && count < kMostEntriesCounted;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name != "TXT.rtf" && !name.starts_with('.')) ++count;
  }
  return count;
}

}  // namespace

std::string rtfd_attachments_note(std::uint64_t count) {
  return count == 1 ? std::string("1 picture was not included") : fmt::format("{} pictures were not included", count);
}

core::Result<core::EngineOutput> convert_rtfd_package(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                      core::JobContext& context) {
  if (job.inputs.empty()) {
    return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedInput, "convert document",
                                                   job.destination, "missing document input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const fs::path& path = input.path;
  if (!engine.helper()) {
    return std::unexpected(
        core::error_with_detail(core::ErrorKind::UnsupportedConversion, "convert document", path, kHelperReason));
  }
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // The smallest bound wins: an allocation limit of 256 MiB gives 8 MiB here, below the 16 MiB
  // cap.
  const std::uint64_t limit = std::min({allocation / 32, context.intake_limits.max_input_bytes, kMainPartCap});
  auto rtf = read_pinned_document(job, context, "rtfd", limit);
  if (!rtf) {
    // open_rtfd_main_part looks the entry up, so a missing TXT.rtf arrives here as NotFound and
    // gets its own message.
    if (input.is_directory && rtf.error().io_kind == core::IoErrorKind::NotFound) {
      return std::unexpected(core::error_with_detail(core::ErrorKind::DecodeFailed, "convert document", path,
                                                     "The RTFD package has no TXT.rtf"));
    }
    return std::unexpected(std::move(rtf).error());
  }
  if (input.is_directory) {
    if (const std::uint64_t attachments = attachment_count(path); attachments > 0) {
      context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, rtfd_attachments_note(attachments)});
    }
  }
  // Part 2 of "convert.rtfd.md" is "md". Without an operation the target is empty, and
  // convert_inline_document falls through to convert_text_document.
  const std::string target(operation_id_part(job.operation != nullptr ? std::string_view(job.operation->id) : "", 2));
  return convert_inline_document(engine, job, context, target, InlineSource{"rtf", std::move(*rtf)}, path);
}

}  // namespace quorvanta::engines::documents
