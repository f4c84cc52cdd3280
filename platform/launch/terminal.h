// Opening a terminal emulator in a folder.
//
// terminal_candidates looks the default terminals up on PATH once; the
// TerminalLauncher it answers is read-only afterwards and may be used from
// any thread. launch_terminal_in_folder returns as soon as a terminal has
// started; a detached thread "quorvanta-terminal-reaper" waits for it, so no
// zombie is left behind. The terminal is the user's to keep: it carries no
// parent-death guard and leads a process group of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch/launch_command.h"

namespace quorvanta::platform {

// A terminal program and the arguments it is started with; the folder is
// never an argument, it becomes the working directory.
using TerminalCandidate = LaunchCommand;

struct TerminalLauncher {
  std::vector<TerminalCandidate> available;  // default candidates found on PATH
  std::optional<TerminalCandidate> configured;  // replaces the defaults when present
};

struct TerminalLaunchError {
  std::filesystem::path folder;  // as the caller gave it
  std::string message;
};

// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, kitty,
// alacritty, wezterm ("start"), foot, xterm.
const std::vector<TerminalCandidate>& default_terminal_candidates();

// The launcher: `configured` as given, and the default candidates whose
// program is found now.
TerminalLauncher terminal_candidates(std::optional<TerminalCandidate> configured);

// Starts the first candidate that starts, in `folder`.
std::optional<TerminalLaunchError> launch_terminal_in_folder(const TerminalLauncher& launcher,
                                                             const std::filesystem::path& folder);

// Whether `name` denotes an executable regular file: a path (absolute, or
// with a slash) is checked as it stands; a bare name is searched in the
// absolute directories of PATH only.
bool program_on_path(std::string_view name);

}  // namespace quorvanta::platform
