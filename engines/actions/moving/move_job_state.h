// The state one move job shares between its driver, its publication probes
// and its trackers of created entries, and those trackers themselves.
//
// Single-threaded: a job's state and trackers live on the pool worker that
// runs the job and are never handed to another thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/actions/moving/move_file_ops.h"
#include "platform/files/io_result.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::actions {

// What one volume's probe found: a rename onto an existing name is refused
// (noreplace_safe), and a renamed file is still the same file.
struct PublicationProbe {
  bool noreplace_safe = false;
  bool rename_keeps_identity = false;
  bool operator==(const PublicationProbe&) const = default;
};

// An entry a tracker could not remove, and the output it belonged to.
struct LeftoverRecord {
  std::filesystem::path path;
  std::optional<std::filesystem::path> output;
};

struct MoveJobState {
  std::vector<LeftoverRecord> leftovers;
  // Keyed by the probed folder's device and mount id.
  std::map<std::pair<std::uint64_t, std::optional<std::uint64_t>>, PublicationProbe> probe_cache;
  std::size_t probes_run = 0;
  bool standard_sync_used = false;
  bool identity_unstable_volume = false;
};

struct CreatedEntryRecord {
  platform::EntryRoute route;
  platform::EntryMetadata metadata;  // identity and kind, read right after creation
};

// Every entry a move creates is recorded here; releasing the tracker
// removes what was not handed over, newest first.
class JobCreatedEntries {
 public:
  JobCreatedEntries(std::shared_ptr<MoveFileOps> ops, std::shared_ptr<MoveJobState> state, bool probe_own);
  ~JobCreatedEntries();
  JobCreatedEntries(const JobCreatedEntries&) = delete;
  JobCreatedEntries& operator=(const JobCreatedEntries&) = delete;

  std::vector<CreatedEntryRecord> records;
  // A copy being written, with its descriptor.
  std::optional<std::pair<platform::EntryRoute, platform::UniqueFd>> held_open;
  std::optional<std::filesystem::path> output_path;
  std::shared_ptr<MoveFileOps> ops;
  std::shared_ptr<MoveJobState> state;
  bool probe_own = false;
  // Set by the copy half when a drive could not rename safely.
  bool moved_by_copying = false;
  // The one name every item of the job must take (putting a file back).
  std::optional<std::string> fixed_name;
};

// Reads the new entry's metadata and records it; on failure the entry goes to
// the leftovers and the error is returned.
platform::IoResult<void> record_created_entry(JobCreatedEntries& tracker, const platform::EntryRoute& entry);

// Removes a recorded entry (after probing its folder, unless the tracker is a
// probe's own).
platform::IoResult<void> remove_job_created_entry(JobCreatedEntries& tracker, const CreatedEntryRecord& record);

// The cleanup a tracker runs when it is released.
void release_job_created_entries(JobCreatedEntries& tracker);

}  // namespace quorvanta::engines::actions
