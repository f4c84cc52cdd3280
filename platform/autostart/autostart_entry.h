// The text of the desktop's autostart entry and the rules for reading one:
// values of the "[Desktop Entry]" group, whether an entry is ours, and
// whether it still starts the current program.
//
// Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/io_result.h"

namespace quorvanta::platform {

inline constexpr std::string_view kAutostartManagedKey = "X-Quorvanta-Managed";

// The six lines of our entry for `executable` (absolute, UTF-8, no control
// characters, no "="), the path quoted and escaped for the Exec key.
IoResult<std::string> autostart_entry_text(std::string_view executable);

// The value of `key` in the "[Desktop Entry]" group when it occurs exactly once.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

// Both texts have no Exec value, or byte-equal ones.
bool same_exec_line(std::string_view a, std::string_view b);

// The entry carries X-Quorvanta-Managed=true.
bool entry_is_managed(std::string_view text);

// False only for our managed, enabled entry that starts `executable`.
bool autostart_entry_outdated(std::string_view text, std::string_view executable);

}  // namespace quorvanta::platform
