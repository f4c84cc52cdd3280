// Who owns a job's staged entry in a destination folder, and the sweep that
// removes the entries of jobs that were killed.
//
// A staged file or folder is named `.quorvanta-XXXXXX-<pid>-<start>`: six
// random characters, then the process that made it, by its id and its start
// time (clock ticks since boot, as /proc shows it), so that a reused process
// id is not taken for the owner. A process killed with SIGKILL cannot remove
// its staging; the next job in the same folder does. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::core {

struct StagingOwner {
  pid_t pid = 0;
  std::uint64_t start = 0;

  bool operator==(const StagingOwner&) const = default;
};

// "-<pid>-<start>" of this process (a forked child names itself, not the
// parent it was copied from).
std::string staging_owner_tag();

// The owner a staged name records: exactly ".quorvanta-", six characters of
// A-Z, a-z and 0-9, "-", a decimal process id, "-", a decimal start time.
// Any other name (another prefix, an untagged or damaged name) has none.
std::optional<StagingOwner> staged_name_owner(std::string_view name);

// The start time of a running process; none when no such process runs.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Whether the owner still runs (the same id with the same start time).
bool staging_owner_alive(const StagingOwner& owner);

// Removes from `folder` every staged entry whose name records an owner that
// no longer runs and that belongs to this user; links are not followed and
// nothing else is touched. Failures are ignored: a stale entry that cannot
// go stays. Runs once per folder in a process (later calls return at once).
void sweep_stale_staging(const std::filesystem::path& folder);

}  // namespace quorvanta::core
