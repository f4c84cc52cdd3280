// The DOCX package preflight: one walk over the package's parts under the
// job's deadline and under entry, byte and image budgets, refusing unsafe
// part names, active or fetching content (HTML chunks, fields, objects, VML,
// SVG, document type and entity declarations) and every embedded file that
// is not a PNG or JPEG picture, rewriting every relationships part without
// its external relationships, and building a private copy of the package
// in memory from the accepted parts.
//
// Not in front of the document helper's inputs: a field (page numbers, a
// table of contents, hyperlink fields) or a GIF or EMF picture refuses the
// whole package here, which would break the Word, EPUB, Pages and PDF
// conversions of ordinary documents; the helper checks Office packages
// itself. Its one caller is the document input preflight.
//
// No shared state; runs on the job's worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "engines/documents/rtf_preflight.h"

namespace quorvanta::engines::documents {

// "invalid DOCX: " + cause, DecodeFailed.
core::Error invalid_docx_error(const std::filesystem::path& path, std::string_view cause);

// The private package and whether an external relationship was dropped.
core::Result<CleanedSource> preflight_docx(std::string_view input, std::uint64_t byte_limit,
                                           const std::filesystem::path& path, const core::JobContext& job);

}  // namespace quorvanta::engines::documents
