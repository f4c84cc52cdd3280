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
// slashes and, for a directory, one trailing slash removed. Refuses names
// above 4096 bytes, names that are not UTF-8, and any component that is
// empty, "." or "..", holds a NUL, a colon, a control character or one of
// < > | ? * ", ends in a space or a dot, or names a Windows device.
core::Result<std::string> normalize_member_name(std::string_view raw, bool is_directory,
                                                const std::filesystem::path& display_path);

// Whether one component's stem (the text before its first dot) names a
// device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1-9 and LPT1-9
// (also with a superscript 1, 2 or 3), in any ASCII case.
bool is_device_name(std::string_view component);

}  // namespace quorvanta::engines::archive
