// Documents to plain text, Markdown and HTML through the document helper:
// the helper turns a private snapshot of the source into Markdown, the
// engine renders that Markdown into the target. The first stage is also the
// document-to-Markdown step of the other conversions that need one.
//
// Everything runs on the job's worker; each run works in a private folder of
// its own in the destination, removed before it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/dochelper/doc_helper_protocol.h"
#include "core/engine/engine.h"
#include "core/output/staged_output.h"
#include "engines/documents/system_text.h"

namespace quorvanta::engines::documents {

inline constexpr std::uint64_t kExtractionByteCap = 67108864;  // 64 MiB

struct ExtractedMarkdown {
  std::string markdown;
  core::dochelper::Omissions omissions;
};

// The Markdown of the job's one input (or of `inline_source`), at most
// min(allocation / 4, output byte limit, `output_limit`, 64 MiB) bytes.
core::Result<ExtractedMarkdown> extract_via_helper(const std::filesystem::path& helper, const core::PlannedJob& job,
                                                   core::JobContext& context, std::uint64_t output_limit,
                                                   const std::optional<InlineSource>& inline_source = std::nullopt);

// `markdown` rendered as `target`: "md" unchanged, "txt" as plain text, any
// other target as a standalone HTML page titled `title`; at most `limit`
// bytes.
core::Result<std::string> render_extracted_markdown(std::string_view markdown, std::string_view target,
                                                    std::uint64_t limit, const core::JobContext& context,
                                                    const std::filesystem::path& error_path,
                                                    std::string_view title = "Converted document");

// The 27 extraction operations, and the text conversions handed an inline
// source: the staged output for the framework to check and publish.
core::Result<core::EngineOutput> extract_document_text_or_html(
    const std::filesystem::path& helper, const core::PlannedJob& job, core::JobContext& context,
    const std::optional<InlineSource>& inline_source = std::nullopt);

// Writes `bytes` to `fd` in pieces of at most 64 KiB, checking the job's
// deadline before each; a failed write is `operation` on `path`.
core::Result<void> write_in_pieces(int fd, std::string_view bytes, const core::JobContext& context,
                                   std::string_view operation, const std::filesystem::path& path);

// The check run before publication: the staged file read back (at most
// `limit` bytes) and checked again as `target`.
core::OutputValidator document_output_recheck(std::string target, std::uint64_t limit,
                                             std::filesystem::path error_path);

}  // namespace quorvanta::engines::documents
