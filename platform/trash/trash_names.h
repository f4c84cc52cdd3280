// Names and texts of items in the Trash.
//
// Stateless; thread-safe.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/io_result.h"

namespace quorvanta::platform {

inline constexpr unsigned kTrashNameCandidates = 100000;

// Candidate `n` (1 to 100000) for a file named `name`: the name itself, then
// the stem, a blank, the number and the extension ("photo 2.jpg",
// "archive.tar 2.gz", ".hidden 2", "notes 2.").
std::string trash_candidate_name(std::string_view name, unsigned n);

// The three lines of a .trashinfo file for an already encoded path.
std::string trashinfo_text(std::string_view encoded_path, std::string_view deletion_date);

// The local date and time of `now`, YYYY-MM-DDThh:mm:ss.
IoResult<std::string> trash_deletion_date(std::time_t now);

}  // namespace quorvanta::platform
