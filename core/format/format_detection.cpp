/*
 * Derives a format from the last component of a path and compares it with the format found in the
 * content. Path, file name, extension and table look-up form one chain, in which each step may
 * answer nothing. The views returned point into the caller's text, which must outlive them.
 */
#include "core/format/format_detection.h"

namespace quorvanta::core {

std::optional<std::string_view> file_name_extension(std::string_view file_name) {
  if (file_name.empty() || file_name == "..") return std::nullopt;
  // Only the last dot counts: "a.tar.gz" gives "gz", while ".profile" and "name." give none.
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) {
    return std::nullopt;
  }
  return file_name.substr(dot + 1);
}

std::optional<std::string_view> path_file_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  // Removing "/." can expose another trailing slash, so both steps repeat until neither applies:
  // "a/b/./" becomes "a/b/.", then "a/b", and the name is "b".
  while (true) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    if (text.ends_with("/.")) {
      text.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = text.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<FormatId> extension_format_of_path(const std::filesystem::path& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto extension = file_name_extension(*name);
  if (!extension) return std::nullopt;
  return format_id_from_extension(*extension);
}

FormatDetection detection_with_extension_check(FormatId format, SniffClass confidence,
                                               const std::filesystem::path& path) {
  FormatDetection detection{format, confidence, false};
  const auto name = path_file_name(path);
  if (!name) return detection;
  const auto extension = file_name_extension(*name);
  if (!extension) return detection;
  const auto named = format_id_from_extension(*extension);
  if (!named) {
    // An extension the table does not know counts as a mismatch, unlike a missing one.
    detection.extension_mismatch = true;
    return detection;
  }
  if (*named == format) return detection;
  const std::string_view detected = format.as_str();
  const std::string_view by_name = named->as_str();
  // Only the last extension is looked up, so "x.tar.gz" is named gz while its content is tar.gz.
  // The exception is one-way: plain gz content in a ".tgz" file remains a mismatch.
  const bool compound_tar = (detected == "tar.zst" && by_name == "zst") ||
                            (detected == "tar.gz" && by_name == "gz") ||
                            (detected == "tar.xz" && by_name == "xz");
  detection.extension_mismatch = !compound_tar;
  return detection;
}

Error unknown_format_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::UnsupportedInput, "sniff input", path,
                   "unknown or ambiguous format");
}

}  // namespace quorvanta::core
