// Opens of a user's file by absolute path that never follow a link in the
// last component, for readers outside the routes (checksums, media input,
// published folders, crash log, autostart entry).
//
// Descriptors are close-on-exec, like every other descriptor of the file
// layer, so they never leak into child processes. Stateless; thread-safe.
#pragma once

#include <filesystem>

#include "platform/files/io_result.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

// A regular file or a directory, opened read-only and non-blocking; a link
// as the last component fails (ELOOP) and a special file is refused.
IoResult<UniqueFd> open_path_no_follow(const std::filesystem::path& path);

// The same, accepting only a regular file.
IoResult<UniqueFd> open_regular_file_no_follow(const std::filesystem::path& path);

}  // namespace quorvanta::platform
