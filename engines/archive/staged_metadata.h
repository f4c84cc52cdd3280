// The permission bits and modification time of an extracted file or folder,
// and the folder creation that staging uses. Extracted entries never keep the
// archive's own permission bits. Plain functions over handles and paths the
// caller owns; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error/io_error.h"
#include "core/error/result.h"

namespace quorvanta::engines::archive {

// 0755 for a folder or when any execute bit is set, else 0644.
std::uint32_t safe_member_mode(std::uint32_t mode, bool is_directory);

// Sets the mode on the open handle, then the modification time to the
// nanosecond, leaving the access time alone (the time is the last change).
// Negative seconds are refused: readers clamp pre-1970 times first.
core::Result<void> apply_staged_metadata(int fd, const std::filesystem::path& path,
                                         std::uint32_t mode, std::int64_t seconds,
                                         std::uint32_t nanoseconds);

// Creates `relative` (slash-separated) and its missing parents below `root`,
// each with mode 0777 before the umask. An existing folder is accepted;
// anything else in the way (a file, a link) fails.
std::expected<void, core::IoError> create_folder_tree(const std::filesystem::path& root,
                                                      std::string_view relative);

}  // namespace quorvanta::engines::archive
