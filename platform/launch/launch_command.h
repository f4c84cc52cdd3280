// Starting programs the user keeps (the file manager, the browser through
// xdg-open, a terminal), as opposed to worker programs, which run under the
// child-process runner with a cleared environment and a parent-death guard.
//
// Programs are found by name only in the absolute directories of PATH: an
// empty or relative PATH entry would look in the working directory, where a
// downloaded file could stand in for the program. Arguments go to the
// program one by one, never through a shell. Stateless; safe on any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/io_error.h"

namespace quorvanta::platform {

// A program and its arguments, to be started without a shell.
struct LaunchCommand {
  std::string program;  // a bare name looked up on PATH, or a path
  std::vector<std::string> args;

  bool operator==(const LaunchCommand&) const = default;
};

// The file to execute for `program`: an absolute path as it stands, a
// relative path with a slash made absolute against the working directory now,
// a bare name from the absolute directories of PATH. A bare name found
// nowhere is the system's "No such file or directory" error.
std::expected<std::filesystem::path, core::IoError> resolve_launch_program(
    const std::string& program);

// Starts the command with this process's environment and standard streams
// and waits for it; answers its raw wait status.
std::expected<int, core::IoError> run_launch_command(const LaunchCommand& command);

// Starts the command in `folder` (its working directory) in a process group
// of its own, with all three standard streams on the null device, and
// answers the child's process id without waiting for it.
std::expected<pid_t, core::IoError> spawn_detached_in_folder(const LaunchCommand& command,
                                                             const std::filesystem::path& folder);

// Starts the command like spawn_detached_in_folder (own process group,
// standard output and error on the null device, no parent-death guard) in the
// current folder, writes `input` to its standard input and closes it. Used
// for programs that keep serving after this process ends (xclip, wl-copy).
std::expected<pid_t, core::IoError> spawn_detached_with_input(const LaunchCommand& command,
                                                              std::string_view input);

// What a piped run gave: the raw wait status, standard output (at most the
// limit) and the last bytes of standard error.
struct PipedOutput {
  int wait_status = 0;
  std::string output;
  std::string error_tail;
};

// Runs the command in a process group of its own with `input` on standard
// input and both outputs captured; more output than `output_limit` fails with
// "output limit exceeded", a run past `timeout` is killed and fails with
// "timed out". Descendants that keep running are not waited for.
std::expected<PipedOutput, core::IoError> run_launch_piped(const LaunchCommand& command, std::string_view input,
                                                           std::size_t output_limit,
                                                           std::chrono::milliseconds timeout);

// "exit status: 3", "signal: 9 (SIGKILL)", with " (core dumped)" when the
// child left a core.
std::string exit_status_text(int raw_wait_status);

}  // namespace quorvanta::platform
