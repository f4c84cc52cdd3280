// What a content detector answers, the extension-mismatch rule all detectors
// share, and the error every detector reports when nothing matches.
// Pure functions over values; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/error.h"
#include "core/error/format_id.h"
#include "core/format/format_table.h"

namespace quorvanta::core {

struct FormatDetection {
  FormatId format{""};
  SniffClass confidence = SniffClass::ExtensionOnly;
  // The file name's extension names another format than the content.
  bool extension_mismatch = false;

  bool operator==(const FormatDetection&) const = default;
};

// The text after the last '.' of a file name; none when there is no dot, the
// only dot is the first character, nothing follows the dot, or the name is
// "..".
std::optional<std::string_view> file_name_extension(std::string_view file_name);

// The final component of a path as a path library reads it: trailing '/' and
// "." components do not count; none for "/", "" or a path ending in "..".
std::optional<std::string_view> path_file_name(const std::filesystem::path& path);

// format_id_from_extension of the extension of the path's final component;
// none when the path has no final ordinary name or no extension.
std::optional<FormatId> extension_format_of_path(const std::filesystem::path& path);

// The detection with its extension_mismatch flag: true when the path's
// extension is unknown or names another format (a tar.gz, tar.xz or tar.zst
// named with just gz, xz or zst is no mismatch); false without an extension.
FormatDetection detection_with_extension_check(FormatId format, SniffClass confidence,
                                               const std::filesystem::path& path);

// UnsupportedInput, "sniff input", "unknown or ambiguous format".
Error unknown_format_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
