// Member names of archives: the checks that keep every extracted path inside
// its folder and portable, and the normalised form the engine works with.
// Pure functions; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace quorvanta::engines::archive {

inline constexpr std::size_t kMaxMemberNameBytes = 4096;
inline constexpr std::string_view kOutsideFolderText =
    "This archive contains a path that points outside its folder, so nothing was extracted.";

// Validates a raw member name and answers it with backslashes turned into
// slashes, "." components left out and, for a directory, one trailing slash
// removed. Refuses names above 4096 bytes, names that are not UTF-8, and any
// component that is empty or "..", or holds a control character. A folder
// that names the archive's own folder ("./", ".") comes back as "".
core::Result<std::string> normalize_member_name(std::string_view raw, bool is_directory,
                                                const std::filesystem::path& display_path);

}  // namespace quorvanta::engines::archive
