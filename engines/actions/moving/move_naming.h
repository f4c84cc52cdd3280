// Names on the way to the destination: the candidate name of a moved item
// for each attempt, and the hidden temporary entries of the move.
//
// Stateless; any thread. Temporary names are random and created
// exclusively, so jobs on different threads never share one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error/result.h"
#include "core/job/planned_job.h"
#include "engines/actions/moving/move_job_state.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"

namespace quorvanta::engines::actions {

inline constexpr std::size_t kFileNameLimit = 255;

// Attempt 1 is the item's own name; later attempts add " n" or " (n)" before
// the last extension (folders keep their whole name), shortening the stem by
// whole UTF-8 characters to fit 255 bytes. A fixed name is the answer for
// every attempt.
core::Result<std::string> name_moved_item(const std::filesystem::path& source, bool is_folder,
                                          core::CollisionStyle style, std::uint64_t attempt,
                                          const std::optional<std::string>& fixed_name);

// A fresh staging name that records this process as its owner
// (`.quorvanta-XXXXXX-<pid>-<start>`, core/output/staging_owner.h), so that
// the entries of a killed move are removed by the next job in that folder.
std::string next_move_temporary_name();

// Creates a hidden file (mode 0600) or folder (mode 0700) under a fresh
// temporary name in `folder` and records it in `tracker`.
platform::IoResult<platform::EntryRoute> create_move_temporary(const platform::DirectoryRoute& folder,
                                                               bool create_folder, JobCreatedEntries& tracker);

}  // namespace quorvanta::engines::actions
