#include "desktop/dialogs/zenity_dialog.h"

#include <sys/wait.h>

#include <algorithm>

#include "platform/launch/launch_command.h"

namespace quorvanta::desktop::dialogs {
namespace fs = std::filesystem;

namespace {

// Several files come back separated by a line feed, which a file name can
// hold only in rare cases; those are caught by the existence check below.
constexpr std::string_view kSeparator = "\n";

bool chosen_path_exists(const fs::path& path) {
  std::error_code ec;
  return path.is_absolute() && fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::vector<std::string> zenity_arguments(const DialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (request.kind == DialogKind::ManyFiles) {
    args.push_back("--multiple");
    args.push_back("--separator=" + std::string(kSeparator));
  }
  if (request.kind == DialogKind::Folder) args.push_back("--directory");
  if (request.kind == DialogKind::Save) {
    args.push_back("--save");
    if (!request.suggested_name.empty()) args.push_back("--filename=" + request.suggested_name);
  }
  for (const DialogFilter& filter : request.filters) {
    std::string patterns;
    for (const std::string& extension : filter.extensions) {
      if (!patterns.empty()) patterns += ' ';
      patterns += "*." + extension;
    }
    args.push_back("--file-filter=" + filter.name + " | " + patterns);
  }
  return args;
}

std::optional<std::vector<fs::path>> parse_zenity_answer(const DialogRequest& request, std::string_view output) {
  // zenity ends its answer with one line feed.
  if (output.ends_with('\n')) output.remove_suffix(1);
  if (output.empty()) return std::nullopt;
  const fs::path whole{std::string(output)};
  if (request.kind == DialogKind::Save) {
    // The name to save under need not exist yet; its folder must.
    std::error_code ec;
    if (!whole.is_absolute() || !fs::is_directory(whole.parent_path(), ec)) return std::nullopt;
    return std::vector<fs::path>{whole};
  }
  if (request.kind != DialogKind::ManyFiles) {
    if (!chosen_path_exists(whole)) return std::nullopt;
    return std::vector<fs::path>{whole};
  }
  std::vector<fs::path> paths;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find(kSeparator, start);
    if (end == std::string_view::npos) end = output.size();
    paths.emplace_back(std::string(output.substr(start, end - start)));
    start = end + kSeparator.size();
  }
  const bool split_ok = std::all_of(paths.begin(), paths.end(), chosen_path_exists);
  const bool whole_ok = paths.size() > 1 && chosen_path_exists(whole);
  if (split_ok == whole_ok) return std::nullopt;  // neither reading, or both: not trusted
  if (whole_ok) return std::vector<fs::path>{whole};
  return paths;
}

std::optional<DialogAnswer> zenity_dialog(const DialogRequest& request) {
  // The user may keep the dialog open as long as they like.
  constexpr auto kNoLimit = std::chrono::hours(24 * 365);
  const auto run = platform::run_launch_piped({"zenity", zenity_arguments(request)}, {}, 16 << 20, kNoLimit);
  if (!run || !WIFEXITED(run->wait_status)) return std::nullopt;
  const int status = WEXITSTATUS(run->wait_status);
  if (status == 1) return DialogAnswer{};  // Cancel, or the window closed
  if (status != 0) return std::nullopt;
  return DialogAnswer{parse_zenity_answer(request, run->output)};
}

}  // namespace quorvanta::desktop::dialogs
