// The name a message shows for a path: its last component when that is an
// ordinary name. Pure function; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvanta::core {

// The last ordinary component of `path` (trailing slashes and "." ignored),
// lossily decoded; none for "/", "..", "." or an empty path.
std::optional<std::string> path_display_name(const std::filesystem::path& path);

// That name, or else the whole path, lossily decoded.
std::string path_display_name_or_path(const std::filesystem::path& path);

// The name of a file the user chose: path_display_name, but none for a path
// through one of the program's own working entries (".quorvanta-…": staging
// files and private folders), whose names mean nothing to the user.
std::optional<std::string> user_file_name(const std::filesystem::path& path);

}  // namespace quorvanta::core
