// Finding an outside program by name in the directories of PATH, for
// programs whose configured locations hold nothing (Debian installs ffmpeg,
// tesseract and bsdtar in /usr/bin). Reads the environment; thread-safe as
// long as nobody changes the environment meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvanta::platform {

// The first "<dir>/<name>" that is an executable regular file, for the
// absolute directories of PATH in order (empty and relative entries are
// skipped). Nothing when PATH is unset or no directory holds the program.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace quorvanta::platform
