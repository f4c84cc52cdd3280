#include "platform/clipboard/clipboard_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/error/io_error.h"
#include "core/error/utf8.h"
#include "platform/files/percent_encoding.h"
#include "platform/files/unique_fd.h"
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

struct ResolvedPath {
  fs::path canonical;
  struct stat status {};  // of what the path names, links followed
};

// Canonical paths of many entries, each folder resolved once. An entry whose
// last component is a plain name that is no symbolic link is its folder's
// canonical path joined with that name (what realpath gives, one lstat of the
// name in the open folder instead of a readlink per component); anything
// else goes through realpath. Only the latest folder is held open.
class Resolver {
 public:
  std::expected<ResolvedPath, std::string> resolve_entry(const fs::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                             : std::string_view(text).substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return slow(path);
    const std::string folder_text = slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? std::string("/")
                                                               : text.substr(0, slash);
    auto folder = folders_.find(folder_text);
    if (folder == folders_.end()) folder = folders_.emplace(folder_text, resolve(folder_text)).first;
    if (!folder->second) return std::unexpected(folder->second.error());
    std::string joined = folder->second->native();
    if (joined.back() != '/') joined += '/';
    joined += name;
    ResolvedPath out;
    if (open_folder_text_ != folder_text) {
      open_folder_ = UniqueFd(::open(folder->second->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      open_folder_text_ = folder_text;
    }
    const char* entry_name = joined.c_str() + (joined.size() - name.size());
    const int looked_up = open_folder_ ? ::fstatat(open_folder_.get(), entry_name, &out.status, AT_SYMLINK_NOFOLLOW)
                                       : ::lstat(joined.c_str(), &out.status);
    if (looked_up != 0) return std::unexpected(core::IoError::from_errno(errno).message());
    if (S_ISLNK(out.status.st_mode)) return slow(path);
    out.canonical = fs::path(std::move(joined));
    return out;
  }

 private:
  static std::expected<ResolvedPath, std::string> slow(const fs::path& path) {
    auto canonical = resolve(path);
    if (!canonical) return std::unexpected(canonical.error());
    ResolvedPath out;
    if (::stat(canonical->c_str(), &out.status) != 0) return std::unexpected(core::IoError::from_errno(errno).message());
    out.canonical = std::move(*canonical);
    return out;
  }

  std::unordered_map<std::string, std::expected<fs::path, std::string>> folders_;
  std::string open_folder_text_;
  UniqueFd open_folder_;
};

enum class Forms { Bytes, Normal, Resolved };

// The forms under which read-back entries match placed paths: their bytes;
// from `Normal` on also their components; with `Resolved` their canonical
// paths too.
std::unordered_set<std::string> read_back_forms(const std::vector<fs::path>& listed, Forms level) {
  std::unordered_set<std::string> forms;
  forms.reserve(listed.size() * (level == Forms::Bytes ? 1 : 3));
  for (const fs::path& entry : listed) {
    forms.insert(entry.native());
    if (level == Forms::Bytes) continue;
    forms.insert(entry.lexically_normal().native());
    if (level != Forms::Resolved) continue;
    if (const auto canonical = resolve(entry)) forms.insert(canonical->native());
  }
  return forms;
}

}  // namespace

ClassifiedPaths classify_clipboard_paths(const std::vector<fs::path>& paths) {
  ClassifiedPaths out;
  Resolver resolver;
  for (const fs::path& path : paths) {
    auto resolved = resolver.resolve_entry(path);
    if (!resolved) {
      out.rejected.emplace_back(path, resolved.error());
      continue;
    }
    const fs::path* canonical = &resolved->canonical;
    const struct stat& status = resolved->status;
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
    out.accepted.push_back(std::move(resolved->canonical));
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
  current.reserve(classified.accepted.size());
  Resolver resolver;
  for (const fs::path& path : classified.accepted) {
    auto resolved = resolver.resolve_entry(path);
    if (!resolved) return std::unexpected(fmt::format("write clipboard: {}", resolved.error()));
    current.push_back(std::move(resolved->canonical));
  }
  if (auto written = backend.set_file_list(clipboard_uri_list(current)); !written) {
    return std::unexpected(fmt::format("write clipboard: {}", written.error()));
  }
  const auto read = backend.get_file_list();
  if (!read) return std::unexpected(fmt::format("read back clipboard file list: {}", read.error()));
  auto listed = parse_uri_list(*read);
  if (!listed) return std::unexpected(std::string("read back clipboard file list: not a list of local files"));

  ClipboardPathsOutcome outcome;
  outcome.skipped = std::move(classified.rejected);
  // Each wider set of forms is built only when a placed path is not found
  // in the narrower one; the last set is the same whichever step ends it.
  std::unordered_set<std::string> forms = read_back_forms(*listed, Forms::Bytes);
  const auto missing = [&](const fs::path& path) {
    return !forms.contains(path.native()) && !forms.contains(path.lexically_normal().native());
  };
  for (const Forms level : {Forms::Normal, Forms::Resolved}) {
    if (!std::any_of(classified.accepted.begin(), classified.accepted.end(), missing)) break;
    forms = read_back_forms(*listed, level);
  }
  for (const fs::path& path : classified.accepted) {
    if (missing(path)) outcome.skipped.emplace_back(path, "native clipboard omitted this path");
  }
  outcome.placed = std::move(*listed);
  return outcome;
}

}  // namespace quorvanta::platform
