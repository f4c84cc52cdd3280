// Showing the user where a file is: its folder opened in the desktop's file
// manager through xdg-open.
//
// reveal_target_for_path and build_reveal_command are pure apart from one
// metadata read; reveal_in_file_manager blocks until xdg-open exits, so it
// belongs on a background thread. Safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error/io_error.h"
#include "platform/launch/launch_command.h"

namespace quorvanta::platform {

struct RevealError {
  enum class Kind : std::uint8_t {
    NotAbsolute,  // "reveal {}: an absolute path is required"
    Inspect,      // "inspect reveal path {}: {}"
    Launch,       // "reveal {}: {}"
    Exit,         // "reveal {}: file manager exited with {}"
  };
  Kind kind = Kind::NotAbsolute;
  std::filesystem::path path;
  std::optional<core::IoError> io;  // Inspect and Launch
  int wait_status = 0;              // Exit: the raw wait status
};

// The path must be absolute and its metadata readable (links followed); the
// entry may be of any type.
std::optional<RevealError> reveal_target_for_path(const std::filesystem::path& path);

// xdg-open with one argument: the folder that holds `path` (a trailing slash
// ignored), or the path itself when it has no parent ("/").
LaunchCommand build_reveal_command(const std::filesystem::path& path);

std::string reveal_error_text(const RevealError& error);

// Checks the path, runs the command and waits for it: nothing on success, a
// start failure as Launch, a non-zero exit as Exit.
std::optional<RevealError> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace quorvanta::platform
