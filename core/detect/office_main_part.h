// The kind of an Office Open XML package found by its main part: the part the
// package relationships (_rels/.rels) name as the office document, and that
// part's content type in [Content_Types].xml. A package written with its main
// part at the usual path is decided by name before this is asked.
//
// Reads at most two parts of at most 1 MiB each; stateless, safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/detect/detection_file.h"
#include "core/detect/zip_directory.h"
#include "core/error/result.h"

namespace quorvanta::core {

inline constexpr std::uint32_t kOfficeDescriptorBytes = 1u << 20;

// "docx", "pptx" or "xlsx", or nothing when the package names no main part
// of those kinds that it holds.
Result<std::optional<std::string_view>> office_package_kind(DetectionFile& file, const std::filesystem::path& path,
                                                            const ZipDirectory& directory);

// The part name (no leading "/") that a package relationships text names as
// the office document, or nothing.
std::optional<std::string> office_main_part_name(std::string_view relationships);

// "docx", "pptx" or "xlsx" for the content type of a main part, or nothing.
std::optional<std::string_view> office_kind_of_content_type(std::string_view content_type);

}  // namespace quorvanta::core
