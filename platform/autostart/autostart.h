// "Open Quorvanta at login": the desktop's own autostart entry,
// `quorvanta.desktop` in the user's autostart folder. Only an entry carrying
// X-Quorvanta-Managed=true is ours; any other file of that name is never
// changed or removed. A new entry is written under a reserved private name and
// renamed into place without replacing; an old one is moved into a private
// quarantine folder, checked there, and only then removed, so a file another
// program put in its place at the last moment is put back instead.
//
// Runs on the calling thread (a background task), takes no locks.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error/io_error.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::platform {

struct AutostartError {
  std::string path;       // the entry's path, or "autostart configuration"
  std::string operation;  // "Enable launch at login" or "Disable launch at login"
  core::IoError cause;
};

// operation, " (", path, "): ", the cause's text.
std::string autostart_error_text(const AutostartError& error);

// Switches the entry on or off; the answer is whether launch at login is now
// inactive (false exactly when our current entry is in place).
std::expected<bool, AutostartError> set_launch_at_login(bool enable);
// The same for a given program path (the running program's path in the
// function above).
std::expected<bool, AutostartError> set_launch_at_login_for(bool enable, const std::filesystem::path& executable);

// Whether launch at login is inactive; every failure counts as inactive.
bool launch_at_login_inactive();
bool launch_at_login_inactive_for(const std::filesystem::path& executable);

// The entry file: XDG_CONFIG_HOME (absolute) or HOME/.config, then
// autostart/quorvanta.desktop.
IoResult<std::filesystem::path> autostart_entry_path();

// The program the entry starts: for an installed copy, <prefix>/lib/quorvanta/<name>,
// the launcher <prefix>/bin/<name> when that is the same file (packages keep
// that path stable); otherwise the executable itself.
std::filesystem::path autostart_program_path(const std::filesystem::path& executable);

// An existing entry as read: its bytes (at most 65536) and the metadata read
// before them.
struct AutostartEntry {
  std::string contents;
  EntryMetadata metadata;
};

// Absent when nothing has the name; the entry when it is a small regular file
// that did not change while it was read.
IoResult<std::optional<AutostartEntry>> read_autostart_entry(const EntryRoute& entry);

// Private names in the autostart folder (shared counter for both kinds).
std::string autostart_temporary_name();
std::string autostart_quarantine_name();

}  // namespace quorvanta::platform
