/*
 * Opens a terminal in a folder by trying candidates in order until one process starts.
 * terminal_candidates records beforehand which of the default programs were found;
 * launch_terminal_in_folder uses that record to skip the others, starts the candidate through
 * spawn_detached_in_folder, and leaves the waiting to a background thread. If nothing starts, the
 * error lists each failed attempt, or the candidate names when none was attempted.
 */
#include "platform/launch/terminal.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/error/debug_text.h"
#include "platform/process/named_thread.h"
#include "platform/process/program_search.h"

namespace quorvanta::platform {
namespace {

constexpr std::string_view kNeedsDirectory = "an existing absolute directory is required";
constexpr std::string_view kNoTerminal = "No terminal could be launched; tried ";

// Follows links and accepts any execute bit, so true does not promise that the current user may
// run the file.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool is_existing_directory(const std::filesystem::path& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// program ["arg", "arg"]: error
std::string failure_line(const TerminalCandidate& candidate, const core::IoError& error) {
  std::string args;
  for (const std::string& arg : candidate.args) {
    if (!args.empty()) args += ", ";
    args += core::debug_quote(arg);
  }
  return fmt::format("{} [{}]: {}", candidate.program, args, error.message());
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// Waits for the terminal on a detached thread; when no thread can be made the
// terminal still runs, only unreaped.
void reap_in_background(pid_t pid) {
  // The pid is captured by value because the thread outlives this call. Without a wait, each
  // closed terminal would stay behind as a zombie for as long as this process runs.
  auto reaper = spawn_named_thread("quorvanta-terminal-reaper", [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (reaper) reaper->detach();
}

}  // namespace

const std::vector<TerminalCandidate>& default_terminal_candidates() {
  // Built once, on the first call, which C++ makes thread-safe for local statics. The order is the
  // order of preference at launch.
  static const std::vector<TerminalCandidate> candidates{
      {"x-terminal-emulator", {}}, {"gnome-terminal", {}}, {"konsole", {}},
      {"xfce4-terminal", {}},      {"kitty", {}},          {"alacritty", {}},
      {"wezterm", {"start"}},      {"foot", {}},           {"xterm", {}},
  };
  return candidates;
}

TerminalLauncher terminal_candidates(std::optional<TerminalCandidate> configured) {
  TerminalLauncher launcher;
  launcher.configured = std::move(configured);
  // A snapshot: a terminal installed later is skipped until the launcher is built anew.
  for (const TerminalCandidate& candidate : default_terminal_candidates()) {
    if (program_on_path(candidate.program)) launcher.available.push_back(candidate);
  }
  return launcher;
}

std::optional<TerminalLaunchError> launch_terminal_in_folder(const TerminalLauncher& launcher,
                                                             const std::filesystem::path& folder) {
  // The order matters, as front() may not be called on an empty path.
  if (folder.empty() || folder.native().front() != '/' || !is_existing_directory(folder)) {
    return TerminalLaunchError{folder, std::string(kNeedsDirectory)};
  }
  std::vector<TerminalCandidate> listed;
  // A configured terminal replaces the default list: it is tried even if it was not found on PATH,
  // and its failure does not fall back to the defaults.
  if (launcher.configured) {
    listed.push_back(*launcher.configured);
  } else {
    listed = default_terminal_candidates();
  }
  std::vector<std::string> tried;
  std::vector<std::string> names;
  for (const TerminalCandidate& candidate : listed) {
    // Recorded before the skip, so the final message can name candidates that were never started.
    names.push_back(candidate.program);
    const bool skip =
        !launcher.configured &&
        std::none_of(launcher.available.begin(), launcher.available.end(),
                     [&](const TerminalCandidate& found) { return found.program == candidate.program; });
    if (skip) continue;
    auto pid = spawn_detached_in_folder(candidate, folder);
    // Success means the process was started, not that a window appeared; a terminal that exits at
    // once does not lead to the next candidate.
    if (pid) {
      reap_in_background(*pid);
      return std::nullopt;
    }
    tried.push_back(failure_line(candidate, pid.error()));
  }
  // Real failures take precedence over bare names. With no default terminal found, the text reads
  // "No terminal could be launched; tried x-terminal-emulator, gnome-terminal, ..." through to
  // xterm.
  const std::string message =
      std::string(kNoTerminal) + (tried.empty() ? joined(names) : joined(tried));
  return TerminalLaunchError{folder, message};
}

bool program_on_path(std::string_view name) {
  // A name with a slash is tested as a file directly, relative ones against the working directory;
  // PATH plays no part.
  if (name.find('/') != std::string_view::npos) return is_executable_file(std::string(name));
  return find_program_on_path(name).has_value();
}

}  // namespace quorvanta::platform
