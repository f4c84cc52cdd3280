// Paths as messages show them: the program's own hidden working entries
// (staging files, private folders, all named ".quorvanta-…") are never
// named; a path through one stops at the folder that holds it, the folder
// the user chose.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvanta::core {

inline constexpr std::string_view kPrivateEntryPrefix = ".quorvanta-";

std::filesystem::path user_visible_path(const std::filesystem::path& path);

// `detail` with every occurrence of `path` written as `user_visible_path`
// shows it.
std::string detail_with_visible_path(std::string detail, const std::filesystem::path& path);

}  // namespace quorvanta::core
