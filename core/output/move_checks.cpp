/*
 * Compares what a move reported with what the file system shows, first for the outputs and then
 * for the sources. check_move_results filters the reported list in place and records each doubt as
 * a note in the context. Those notes matter later: the source pass searches them for explanations,
 * and the final verdict reads their codes and texts. The output pass must therefore run before the
 * source pass, and both before the verdict.
 */
#include "core/output/move_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>

#include "core/format/utf8.h"

namespace quorvanta::core {
namespace {

void add_note(JobContext& context, std::string text,
              ReportNoteCode code = ReportNoteCode::ItemFailed) {
  context.job_notes.push_back(ReportNote{code, std::move(text)});
}

// Compares text only, component by component when the strings differ. Symbolic links are not
// resolved, so two routes to one file count as different paths.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// One key per sequence of components, so "a//b" and "a/b" are the same path.
std::string component_key(const std::filesystem::path& path) {
  std::string key;
  for (const auto& component : path) {
    key += component.native();
    // A component cannot contain a NUL, so the terminator keeps the boundaries apart: "a/bc" and
    // "ab/c" get different keys.
    key.push_back('\0');
  }
  return key;
}

// The marker is the bracketed file name. For the input a.txt, a note ending in "[a.txt]" matches,
// while one that quotes "[/in/a.txt]" does not.
bool explains(const ReportNote& note, const std::string& marker) {
  if (note.message.find(marker) == std::string::npos) return false;
  return note.code == ReportNoteCode::ItemFailed ||
         note.message.starts_with("Already in that folder") ||
         note.message.starts_with("Copied, but the original could not be removed:");
}

}  // namespace

Result<void> check_move_results(std::vector<std::filesystem::path>& reported, JobContext& context) {
  const auto& inputs = context.plan->inputs;
  // Taken before filtering, because the verdict must tell a move that reported nothing from one
  // whose reports were all dropped.
  const bool had_reported = !reported.empty();
  std::unordered_set<std::string> seen;
  std::vector<std::filesystem::path> kept;
  for (auto& path : reported) {
    const std::string shown = path.string();
    const bool is_source =
        std::any_of(inputs.begin(), inputs.end(),
                    [&](const IntakeRecord& input) { return same_path(input.path, path); });
    if (is_source) {
      add_note(context, "Move reported an unchanged source as an output [" + shown + "]");
      continue;
    }
    if (!seen.insert(component_key(path)).second) {
      add_note(context, "Duplicate moved output [" + shown + "]");
      continue;
    }
    struct stat status {};
    // lstat looks at the entry itself, so a moved symbolic link counts as present even when its
    // target is missing.
    if (::lstat(path.c_str(), &status) != 0) {
      add_note(context, "Moved output is no longer accessible: " +
                            IoError::from_errno(errno).message() + " [" + shown + "]");
      continue;
    }
    struct stat parent {};
    const std::filesystem::path parent_path = path.parent_path();
    const bool matches =
        !parent_path.empty() && parent_path != path && ::stat(parent_path.c_str(), &parent) == 0 &&
        context.destination_identity &&
        *context.destination_identity == FolderIdentity{static_cast<std::uint64_t>(parent.st_dev),
                                                        static_cast<std::uint64_t>(parent.st_ino)};
    // A mismatch only adds a note. The output exists, so it stays in the list and still counts as
    // moved.
    if (!matches) {
      add_note(context, "Moved output exists, but its parent no longer matches the destination [" +
                            shown + "]");
    }
    kept.push_back(std::move(path));
  }
  reported = std::move(kept);
  if (reported.size() > inputs.size())
    add_note(context, "Move reported more outputs than selected items");

  bool source_gone = false;
  for (const auto& input : inputs) {
    struct stat status {};
    if (::lstat(input.path.c_str(), &status) != 0) {
      // ENOENT is the expected result for a moved item. Other errors leave the question open and
      // are noted instead.
      if (errno == ENOENT) {
        source_gone = true;
      } else {
        add_note(context, "Could not inspect moved source: " +
                              IoError::from_errno(errno).message() + " [" + input.file_name + "]");
      }
      continue;
    }
    const std::string marker = "[" + input.file_name + "]";
    const bool explained =
        std::any_of(context.job_notes.begin(), context.job_notes.end(),
                    [&](const ReportNote& note) { return explains(note, marker); });
    if (!explained) add_note(context, "Move source still exists without an explanation " + marker);
  }
  if (!reported.empty() || source_gone) return {};

  bool success = false;
  // With nothing reported and no source gone, the job succeeds only if a note says "Already in
  // that folder" and no note has the code ItemFailed. Notes added above count too, so one
  // unexplained source is enough to fail it.
  if (!had_reported) {
    const auto& notes = context.job_notes;
    const bool item_failed = std::any_of(notes.begin(), notes.end(), [](const ReportNote& n) {
      return n.code == ReportNoteCode::ItemFailed;
    });
    const bool already = std::any_of(notes.begin(), notes.end(), [](const ReportNote& n) {
      return n.message.starts_with("Already in that folder");
    });
    success = !item_failed && already;
  }
  if (success) return {};
  std::string detail;
  for (const auto& note : context.job_notes) {
    if (!detail.empty()) detail += "; ";
    detail += note.message;
  }
  if (detail.empty()) detail = "no moved outputs remain accessible";
  return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate staged output",
                                   context.plan->destination, detail));
}

void note_destination_renamed(JobContext& context, const std::filesystem::path& new_destination) {
  std::filesystem::path name = new_destination.filename();
  // A path that ends in "/" has an empty filename, so the whole path is shown.
  if (name.empty()) name = new_destination;
  add_note(
      context,
      "The destination folder was renamed to " + utf8_lossy(name.native()) + " during the move.",
      ReportNoteCode::Other);
}

}  // namespace quorvanta::core
