// The keywords of an Office Open XML document in the PDF LibreOffice makes
// of it. LibreOffice reads a package's keywords (cp:keywords of its core
// properties) as words, dividing them at blanks as well as at commas and
// semicolons, so "keyword 1, keyword 2" comes out as "keyword, 1, keyword,
// 2". The PDF's Info gets the package's own keywords back.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::documents {

// The keywords a core properties part holds: its cp:keywords text divided at
// commas and semicolons, each piece trimmed, empty pieces dropped.
core::Result<std::vector<std::string>> office_core_keywords(std::string_view core_xml,
                                                            const std::filesystem::path& path);

// When the package at `package` (DOCX, XLSX or PPTX) holds a keyword with a
// blank inside, rewrites the PDF at `pdf` with an Info whose Keywords are the
// package's, joined with ", "; a package whose properties cannot be read
// leaves the PDF as it is. `path` names the job's input in errors.
core::Result<void> keep_office_keywords(const std::filesystem::path& package, const std::filesystem::path& pdf,
                                        const core::JobContext& context, const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
