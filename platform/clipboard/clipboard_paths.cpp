#include "platform/clipboard/clipboard_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error/io_error.h"
#include "core/error/utf8.h"
#include "platform/files/percent_encoding.h"
#include "platform/x11/uri_list.h"

namespace quorvanta::platform {
namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> resolve(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(core::IoError::from_errno(errno).message());
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// The forms under which read-back entries match placed paths: their bytes
// and their components; with `resolved`, also their canonical paths.
std::unordered_set<std::string> read_back_forms(const std::vector<fs::path>& listed, bool resolved) {
  std::unordered_set<std::string> forms;
  for (const fs::path& entry : listed) {
    forms.insert(entry.native());
    forms.insert(entry.lexically_normal().native());
    if (!resolved) continue;
    if (const auto canonical = resolve(entry)) forms.insert(canonical->native());
  }
  return forms;
}

}  // namespace

ClassifiedPaths classify_clipboard_paths(const std::vector<fs::path>& paths) {
  ClassifiedPaths out;
  for (const fs::path& path : paths) {
    const auto canonical = resolve(path);
    if (!canonical) {
      out.rejected.emplace_back(path, canonical.error());
      continue;
    }
    struct stat status {};
    if (::stat(canonical->c_str(), &status) != 0) {
      out.rejected.emplace_back(path, core::IoError::from_errno(errno).message());
      continue;
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      out.rejected.emplace_back(path, "not a regular file or directory");
      continue;
    }
    if (!core::is_valid_utf8(canonical->native())) {
      out.rejected.emplace_back(path, "clipboard path text requires Unicode");
      continue;
    }
    // A line break would end the URI list's line and add a path of its own.
    if (canonical->native().find_first_of("\r\n") != std::string::npos) {
      out.rejected.emplace_back(path, "clipboard path contains a line break");
      continue;
    }
    out.accepted.push_back(*canonical);
  }
  return out;
}

std::string clipboard_uri_list(const std::vector<fs::path>& paths) {
  std::string list;
  for (const fs::path& path : paths) {
    if (!list.empty()) list += '\n';
    list += "file://" + percent_encode_path(path.native());
  }
  return list;
}

std::expected<ClipboardPathsOutcome, std::string> copy_paths_to_clipboard(ClipboardBackend& backend,
                                                                          const std::vector<fs::path>& paths) {
  ClassifiedPaths classified = classify_clipboard_paths(paths);
  if (classified.accepted.empty()) {
    std::string items;
    for (const auto& [path, reason] : classified.rejected) {
      if (!items.empty()) items += "; ";
      items += fmt::format("{}: {}", path.string(), reason);
    }
    return std::unexpected(fmt::format("No selected paths can be placed on the clipboard: {}", items));
  }
  // Resolved once more right before the write: a path gone meanwhile fails it.
  std::vector<fs::path> current;
  for (const fs::path& path : classified.accepted) {
    auto resolved = resolve(path);
    if (!resolved) return std::unexpected(fmt::format("write clipboard: {}", resolved.error()));
    current.push_back(std::move(*resolved));
  }
  if (auto written = backend.set_file_list(clipboard_uri_list(current)); !written) {
    return std::unexpected(fmt::format("write clipboard: {}", written.error()));
  }
  const auto read = backend.get_file_list();
  if (!read) return std::unexpected(fmt::format("read back clipboard file list: {}", read.error()));
  const auto listed = parse_uri_list(*read);
  if (!listed) return std::unexpected(std::string("read back clipboard file list: not a list of local files"));

  ClipboardPathsOutcome outcome;
  outcome.placed = *listed;
  outcome.skipped = std::move(classified.rejected);
  // Entries are resolved only when a placed path is not found as written.
  std::unordered_set<std::string> forms = read_back_forms(*listed, false);
  const auto missing = [&](const fs::path& path) {
    return !forms.contains(path.native()) && !forms.contains(path.lexically_normal().native());
  };
  if (std::any_of(classified.accepted.begin(), classified.accepted.end(), missing)) {
    forms = read_back_forms(*listed, true);
  }
  for (const fs::path& path : classified.accepted) {
    if (missing(path)) outcome.skipped.emplace_back(path, "native clipboard omitted this path");
  }
  return outcome;
}

}  // namespace quorvanta::platform
