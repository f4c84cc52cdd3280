/*
 * Removes what a move created and did not hand over. Records are appended as entries are created,
 * so working from the back takes the contents out before the folder that holds them. Removal
 * normally depends on a probe of the entry's folder, and a failed removal does not stop the rest:
 * it becomes a leftover in the job state, which the tracker shares and which can outlive it.
 */
#include "engines/actions/moving/move_job_state.h"

#include "core/error/error.h"
#include "core/error/result.h"
#include "engines/actions/moving/move_driver.h"
#include "platform/files/removal.h"

namespace quorvanta::engines::actions {
namespace fs = std::filesystem;

namespace {

// Comparing components treats "a//b" and "a/b" as one path, although their text differs.
bool same_components(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void add_leftover(JobCreatedEntries& tracker, const CreatedEntryRecord& record, const core::IoError& error) {
  fs::path path = platform::route_display_path(record.route);
  // When the failed removal reports a recovery path, that path is listed in place of the recorded
  // one.
  if (const auto* recovery = error.payload<platform::RemovalRecovery>()) path = recovery->recovery;
  tracker.state->leftovers.push_back({std::move(path), tracker.output_path});
}

}  // namespace

JobCreatedEntries::JobCreatedEntries(std::shared_ptr<MoveFileOps> ops, std::shared_ptr<MoveJobState> state,
                                     bool probe_own)
    : ops(std::move(ops)), state(std::move(state)), probe_own(probe_own) {}

// An entry that is to stay must be taken out of records before the tracker is destroyed.
JobCreatedEntries::~JobCreatedEntries() { release_job_created_entries(*this); }

platform::IoResult<void> record_created_entry(JobCreatedEntries& tracker, const platform::EntryRoute& entry) {
  auto metadata = platform::route_entry_metadata(entry);
  if (!metadata) {
    // Without metadata there is no identity to check a removal against, so the entry is reported
    // and not recorded for cleanup.
    tracker.state->leftovers.push_back({platform::route_display_path(entry), tracker.output_path});
    return std::unexpected(metadata.error());
  }
  tracker.records.push_back({entry, *metadata});
  return {};
}

platform::IoResult<void> remove_job_created_entry(JobCreatedEntries& tracker, const CreatedEntryRecord& record) {
  bool keeps_identity = false;
  // A probe's own tracker skips the probe, since cleaning up after a probe would otherwise start
  // another one.
  if (!tracker.probe_own) {
    auto probe = probe_safe_publication(record.route.directory(), tracker.ops, tracker.state);
    if (!probe) return std::unexpected(probe.error());
    keeps_identity = probe->rename_keeps_identity;
  }
  return tracker.ops->remove_entry(record.route, record.metadata, keeps_identity);
}

void release_job_created_entries(JobCreatedEntries& tracker) {
  if (tracker.held_open) {
    auto& [route, descriptor] = *tracker.held_open;
    auto identity = tracker.ops->descriptor_identity(descriptor.get());
    const fs::path shown = platform::route_display_path(route);
    CreatedEntryRecord* held = nullptr;
    // The search runs from the newest record, so the latest entry wins if a path was recorded
    // twice.
    for (auto it = tracker.records.rbegin(); it != tracker.records.rend(); ++it) {
      if (same_components(platform::route_display_path(it->route), shown)) {
        held = &*it;
        break;
      }
    }
    if (identity && held != nullptr) held->metadata.identity = *identity;
    if (identity && !tracker.records.empty()) {
      const CreatedEntryRecord newest = tracker.records.back();
      tracker.records.pop_back();
      if (auto removed = remove_job_created_entry(tracker, newest);
          !removed && removed.error().kind() != core::IoErrorKind::NotFound) {
        add_leftover(tracker, newest, removed.error());
      }
    } else if (!identity) {
      tracker.state->leftovers.push_back({shown, tracker.output_path});
      if (!tracker.records.empty()) tracker.records.pop_back();
    }
    // The descriptor is closed after the removal: while it is open, the file's inode number cannot
    // pass to a new file.
    tracker.held_open.reset();
  }
  while (!tracker.records.empty()) {
    // The record is copied because pop_back destroys the original. Popping before the removal also
    // means that a failing entry is tried once and the loop still ends. An entry that is already
    // gone counts as removed.
    const CreatedEntryRecord record = tracker.records.back();
    tracker.records.pop_back();
    if (auto removed = remove_job_created_entry(tracker, record);
        !removed && removed.error().kind() != core::IoErrorKind::NotFound) {
      add_leftover(tracker, record, removed.error());
    }
  }
}

}  // namespace quorvanta::engines::actions
