/*
 * Judges and splits entry paths by their text alone, without touching the disk, and replaces or
 * appends entries in a list. The path check and the directory writer share one way of splitting
 * paths into components.
 */
#include "pages-codec/package/package.h"

#include <fmt/format.h>

#include "core/error/debug_text.h"

namespace quorvanta::pages_codec {

// iwork_write_package_directory deletes leftover files only where this answers true, so widening
// it widens what a save removes.
bool iwork_is_content_path(std::string_view path) {
  return path.starts_with("Index/") || path.starts_with("Data/") || path.starts_with("Metadata/") ||
         path.ends_with(".iwa") || (path.starts_with("preview") && path.ends_with(".jpg"));
}

// The parts are views into path, whose characters must outlive them. "a//b/./c" gives a, b and c,
// while "./a" gives "." and a.
std::vector<std::string_view> iwork_package_path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    // A "." first component stays: the check refuses it.
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

IworkResult<std::string> iwork_check_package_path(std::string_view path) {
  const auto refuse = [&](std::string_view reason) -> std::unexpected<IworkError> {
    return std::unexpected(
        iwork_invalid(fmt::format("package entry {} {}, and this codec will not write it to disk",
                                  core::debug_quote(path), reason)));
  };
  if (path.empty()) return refuse("has no name");
  if (path.front() == '/') return refuse("is an absolute path");
  for (const std::string_view part : iwork_package_path_components(path)) {
    if (part == "." || part == "..") return refuse("is not a plain relative path");
  }
  // The text comes back as given, not normalised: "a//b" stays "a//b".
  return std::string(path);
}

void iwork_put_package_entry(std::vector<IworkPackageEntry>& entries, std::string_view path,
                             std::string bytes) {
  // Only the first entry with this path is replaced.
  for (auto& entry : entries) {
    if (entry.path == path) {
      entry.bytes = std::move(bytes);
      return;
    }
  }
  entries.push_back(IworkPackageEntry{std::string(path), std::move(bytes)});
}

}  // namespace quorvanta::pages_codec
