/*
 * Turns the selected inputs into what a file action needs, looking at the disk again where their
 * kind matters. Two functions compare the kind recorded at selection with a fresh stat: one fails
 * on a mismatch, the other leaves the entry out and adds a note to the job. The other two build
 * clipboard texts and terminal folders, and fail as a whole on the first path they cannot take.
 * Nothing is kept between calls.
 */
#include "engines/actions/lib/selected_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/error/utf8.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;

namespace {

core::Result<struct stat> stat_of(const fs::path& path, bool follow, std::string_view operation) {
  struct stat status {};
  const int rc = follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (rc != 0) return std::unexpected(core::error_from_io(operation, path, core::IoError::from_errno(errno), false));
  return status;
}

}  // namespace

core::Result<void> check_selected_source(const core::IntakeRecord& input, bool allow_links) {
  std::optional<struct stat> own;
  if (allow_links) own = QV_TRY(stat_of(input.path, false, "inspect selected source"));
  const struct stat followed = QV_TRY(stat_of(input.path, true, "inspect selected source"));
  bool expect_folder = input.is_directory;
  // A selected link whose record says neither file nor folder has no expected kind, so the present
  // kind of its target is taken. A link to a folder then passes, while a link to a device still
  // fails the test below.
  if (allow_links && own && S_ISLNK(own->st_mode) && !input.is_regular && !input.is_directory) {
    expect_folder = S_ISDIR(followed.st_mode);
  }
  const bool folder = S_ISDIR(followed.st_mode);
  if (folder != expect_folder || !(folder || S_ISREG(followed.st_mode))) {
    return std::unexpected(core::error_new(core::ErrorKind::SourceChanged, "check selected source", input.path,
                                           "source changed since selection"));
  }
  return {};
}

std::vector<fs::path> clipboard_file_list(const std::vector<core::IntakeRecord>& inputs, core::JobContext& context) {
  std::vector<fs::path> kept;
  for (const core::IntakeRecord& input : inputs) {
    struct stat own {};
    struct stat followed {};
    if (::lstat(input.path.c_str(), &own) != 0 || ::stat(input.path.c_str(), &followed) != 0) {
      kept.push_back(input.path);  // the clipboard service decides about it
      continue;
    }
    // A record with neither flag counts as a folder only if it is a link that leads to one now,
    // otherwise as a file. A plain file since replaced by a folder gives "a file" against "a
    // folder" and is left out.
    const bool was_folder =
        input.is_directory || (S_ISDIR(followed.st_mode) && S_ISLNK(own.st_mode) && !input.is_regular);
    const std::string_view before = was_folder ? "a folder" : "a file";
    const std::string_view now = S_ISREG(followed.st_mode)   ? "a file"
                                 : S_ISDIR(followed.st_mode) ? "a folder"
                                                             : "a special entry";
    if (before == now) {
      kept.push_back(input.path);
    } else {
      context.job_notes.push_back(
          {core::ReportNoteCode::Other, fmt::format("Omitted from clipboard: {} (changed from {} to {} after it was selected).",
                                                    input.path.string(), before, now)});
    }
  }
  return kept;
}

core::Result<std::vector<std::string>> clipboard_path_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) {
    if (!core::is_valid_utf8(path.native())) {
      return std::unexpected(core::error_new(core::ErrorKind::UnsupportedInput, "copy path as text", path,
                                             "path cannot be represented as Unicode clipboard text"));
    }
    texts.push_back(path.native());
  }
  return texts;
}

core::Result<std::vector<fs::path>> resolve_terminal_folders(const core::PlannedJob& job) {
  std::vector<fs::path> folders;
  for (const core::IntakeRecord& input : job.inputs) {
    fs::path folder = input.path;
    // A bare name has no parent and the parent of "/" is "/" itself, so in both cases the path
    // itself is resolved. The file /data/a/x.txt gives /data/a.
    if (!input.is_directory && input.path.has_parent_path() && input.path.parent_path() != input.path) {
      folder = input.path.parent_path();
    }
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) {
      return std::unexpected(
          core::error_from_io("resolve terminal folder", folder, core::IoError::from_errno(errno), false));
    }
    fs::path canonical(resolved);
    std::free(resolved);
    // Compared after realpath, so different spellings of one folder count once. The limit below
    // applies to what is left: ten files from one folder need one terminal.
    if (std::find(folders.begin(), folders.end(), canonical) == folders.end()) folders.push_back(std::move(canonical));
  }
  if (folders.size() > kTerminalFolderLimit) {
    return std::unexpected(
        core::error_new(core::ErrorKind::InvalidOptions, "open terminals", job.destination, "Select at most 4 folders"));
  }
  return folders;
}

}  // namespace quorvanta::engines::actions
