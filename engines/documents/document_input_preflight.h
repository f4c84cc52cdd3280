// The one preflight in front of a text document's conversion: by the input's
// format id it runs the Markdown walk, the plain-text check, the RTF or the
// DOCX preflight, or the RTFD conversion (which this platform lacks), and
// hands back a cleaned copy of the source or the parsed Markdown.
//
// Its only caller is the system text conversion, which on this platform
// answers with its reason before reading anything; the document helper's
// inputs do not come through here (see docx_preflight.h). No shared state;
// runs on the job's worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/document/document_model.h"
#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

namespace preflighted {
struct Source {
  std::string bytes;
  bool content_removed = false;
};
struct Markdown {
  core::MarkdownDocument document;
};
}  // namespace preflighted

using PreflightedDocument = std::variant<preflighted::Source, preflighted::Markdown>;

// `format` is one of "md", "rtf", "txt", "docx", "rtfd", exactly.
core::Result<PreflightedDocument> preflight_document_input(std::string_view input, std::string_view format,
                                                           std::uint64_t byte_limit, const std::filesystem::path& path,
                                                           const core::JobContext& job);

// The platform's RTFD conversion: RTF bytes, or its failure and the path
// it names. Not available here.
std::expected<std::string, std::pair<core::DocumentConversionFailure, std::string>> convert_rtfd_to_rtf(
    std::string_view input, std::uint64_t byte_limit, const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
