/*
 * Keeps the table of input files taken in so far and hands out their keys and copies of their
 * records. Paths enter through the register and take-in methods, which reuse a record whose file
 * still passes its recheck and inspect the file again otherwise; later calls look records up by
 * key or path. One mutex guards the table, the drag failures and the poisoned flag. The public
 * methods lock it and test the flag, while the private helpers expect it to be held already. Where
 * a lookup also rechecks files, it copies the records under the lock and does the checking after
 * releasing it.
 */
#include "desktop/inputs/input_registry.h"

#include "core/error/error.h"
#include "core/texts/error_kind_text.h"

namespace quorvanta::desktop::inputs {

InputRegistry::InputRegistry() : table_(core::new_pinned_inputs_default()) {}

// The table is keyed by id, so a path takes a scan of all records. Of records 3 and 7 for one
// path, 7 is returned. The pointer leads into the table and must not be used after the lock is
// released.
const core::IntakeRecord* InputRegistry::find_by_path(const Path& absolute) const {
  const core::IntakeRecord* found = nullptr;
  for (const auto& [key, record] : table_.records) {
    // The newest record of a path wins when it was taken in more than once.
    if (record.path == absolute && (found == nullptr || record.id > found->id)) found = &record;
  }
  return found;
}

core::Result<std::uint64_t> InputRegistry::register_one(const Path& path) {
  const auto absolute = core::resolve_input_path(path.native());
  if (!absolute) return std::unexpected(absolute.error());
  const core::IntakeRecord* pinned = find_by_path(*absolute);
  // An existing key is reused only while its file still passes the recheck; a failed recheck is
  // not reported but leads to a new intake.
  if (pinned != nullptr && core::recheck_pinned_source(*pinned)) return pinned->id;
  return core::inspect_input(table_, path.native(), core::IntakeMode::Lenient);
}

TextResult<std::vector<std::uint64_t>> InputRegistry::register_paths(
    const std::vector<Path>& paths) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
  std::vector<std::uint64_t> keys;
  for (const Path& path : paths) {
    const auto key = register_one(path);
    // The first failure ends the call and drops the keys gathered so far, yet files taken in
    // before it stay in the table.
    if (!key) return std::unexpected(core::error_text(key.error()));
    keys.push_back(*key);
  }
  return keys;
}

std::vector<std::uint64_t> InputRegistry::register_dragged(const std::vector<Path>& paths) {
  std::lock_guard lock(mutex_);
  // Cleared before the poisoned check, so failures of an earlier drag never carry over into this
  // one.
  drag_failures_.clear();
  std::vector<std::uint64_t> keys;
  if (poisoned_) return keys;
  for (const Path& path : paths) {
    auto key = register_one(path);
    if (key) {
      keys.push_back(*key);
    } else {
      // Stored under the path as given, not the resolved one, so records_for_drop finds it only by
      // the same path.
      drag_failures_.insert_or_assign(path, std::move(key.error()));
    }
  }
  return keys;
}

std::expected<std::vector<core::IntakeRecord>, InputRegistry::PathFailure>
InputRegistry::lookup_by_path(const std::vector<Path>& paths) const {
  std::vector<core::IntakeRecord> out;
  for (const Path& path : paths) {
    const auto absolute = core::resolve_input_path(path.native());
    if (!absolute) return std::unexpected(PathFailure{path, absolute.error()});
    const core::IntakeRecord* record = find_by_path(*absolute);
    // An empty error means that the path resolved but was never taken in, which lets callers word
    // that case differently from a path that cannot be resolved.
    if (record == nullptr) return std::unexpected(PathFailure{path, std::nullopt});
    out.push_back(*record);
  }
  return out;
}

TextResult<std::vector<core::IntakeRecord>> InputRegistry::records_for_drop(
    const std::vector<Path>& paths) const {
  std::vector<core::IntakeRecord> out;
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
    // A file the drag could not take in: its intake failure says why (an
    // older record of the same path is not this drag's file).
    for (const Path& path : paths) {
      // All paths are tested for drag failures before any lookup. If the first path is unknown and
      // the second failed during the drag, the second one's failure is reported.
      const auto dragged = drag_failures_.find(path);
      if (dragged != drag_failures_.end()) {
        return std::unexpected(core::panel_failure_line(path, dragged->second.kind));
      }
    }
    auto found = lookup_by_path(paths);
    if (!found) {
      const PathFailure& failure = found.error();
      if (!failure.error) return std::unexpected(std::string(kDropMissing));
      return std::unexpected(core::panel_failure_line(failure.path, failure.error->kind));
    }
    out = std::move(*found);
  }
  // The file checks run outside the lock.
  for (const core::IntakeRecord& record : out) {
    if (auto checked = core::recheck_pinned_source(record); !checked) {
      return std::unexpected(core::panel_failure_line(record.path, checked.error().kind));
    }
  }
  return out;
}

// Returns the records as they were taken in, in the order of the keys, without checking the files
// again. One unknown key fails the whole call with the caller's text.
TextResult<std::vector<core::IntakeRecord>> InputRegistry::records_by_key(
    const std::vector<std::uint64_t>& keys, std::string_view missing_text) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
  std::vector<core::IntakeRecord> out;
  for (const std::uint64_t key : keys) {
    const core::IntakeRecord* record = core::find_pinned_input(table_, key);
    if (record == nullptr) return std::unexpected(std::string(missing_text));
    out.push_back(*record);
  }
  return out;
}

TextResult<std::vector<Path>> InputRegistry::paths_by_key(
    const std::vector<std::uint64_t>& keys) const {
  // No lock is taken here because records_by_key takes it and returns copies.
  auto records = records_by_key(keys, kPanelMissing);
  if (!records) return std::unexpected(records.error());
  std::vector<Path> out;
  for (const auto& record : *records) out.push_back(record.path);
  return out;
}

TextResult<std::vector<core::IntakeRecord>> InputRegistry::records_by_path(
    const std::vector<Path>& paths, std::string_view missing_text) const {
  std::vector<core::IntakeRecord> out;
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
    auto found = lookup_by_path(paths);
    if (!found) {
      if (found.error().error) return std::unexpected(core::error_text(*found.error().error));
      return std::unexpected(std::string(missing_text));
    }
    out = std::move(*found);
  }
  // The file checks run outside the lock.
  for (const core::IntakeRecord& record : out) {
    if (auto checked = core::recheck_pinned_source(record); !checked) {
      return std::unexpected(core::error_text(checked.error()));
    }
  }
  return out;
}

// Unlike register_paths, a failure does not stop the loop: each result stands at the position of
// its path. Nullopt means only that the registry is poisoned.
std::optional<std::vector<core::Result<std::uint64_t>>> InputRegistry::take_in_each(
    const std::vector<Path>& paths) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::nullopt;
  std::vector<core::Result<std::uint64_t>> keys;
  keys.reserve(paths.size());
  for (const Path& path : paths) keys.push_back(register_one(path));
  return keys;
}

// Works in three steps: copy the records under the lock, check the files without it, then lock
// again to replace those that changed. Unknown keys are skipped, and only the keys that were read
// again are returned.
TextResult<std::vector<std::uint64_t>> InputRegistry::reread_changed(const std::vector<std::uint64_t>& keys) {
  std::vector<core::IntakeRecord> pinned;
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
    for (const std::uint64_t key : keys) {
      if (const core::IntakeRecord* record = core::find_pinned_input(table_, key)) pinned.push_back(*record);
    }
  }
  // The file checks run outside the lock.
  std::vector<core::IntakeRecord> changed;
  for (core::IntakeRecord& record : pinned) {
    const auto checked = core::recheck_pinned_source(record);
    // Other recheck errors, unlike a changed source, leave the old record in place and are not
    // reported.
    if (!checked && checked.error().kind == core::ErrorKind::SourceChanged) changed.push_back(std::move(record));
  }
  std::vector<std::uint64_t> reread;
  std::lock_guard lock(mutex_);
  // Tested again because the registry may have been poisoned while the lock was released.
  if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
  for (const core::IntakeRecord& old : changed) {
    const auto taken = core::inspect_input(table_, old.path.native(), core::IntakeMode::Lenient);
    if (!taken) return std::unexpected(core::error_text(taken.error()));
    // The new record moves under the old key so that keys held by callers stay valid. If key 4 is
    // read again as 9, entry 9 leaves the table and its record is stored under 4; its id must
    // change too, since find_by_path compares ids.
    auto fresh = table_.records.extract(*taken);
    fresh.mapped().id = old.id;
    table_.records.insert_or_assign(old.id, std::move(fresh.mapped()));
    reread.push_back(old.id);
  }
  return reread;
}

// The callback runs with the lock held, so it should be short and must not keep the reference.
// False means that it was not called.
bool InputRegistry::with_table(const std::function<void(const core::PinnedInputs&)>& read) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  read(table_);
  return true;
}

// Never waits for the lock. False covers both a busy and a poisoned registry, and the caller
// cannot tell which.
bool InputRegistry::try_with_table(const std::function<void(const core::PinnedInputs&)>& read) const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || poisoned_) return false;
  read(table_);
  return true;
}

void InputRegistry::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

// Works on a table the caller already has, so it can be used inside a with_table callback without
// locking again.
std::optional<core::IntakeRecord> input_entry_for_id(const core::PinnedInputs& table, std::uint64_t id) {
  const core::IntakeRecord* record = core::find_pinned_input(table, id);
  if (record == nullptr) return std::nullopt;
  return *record;
}

// Despite the name, no lock is held on return; the caller gets copies of rechecked records or an
// error text.
TextResult<std::vector<core::IntakeRecord>> input_registry_lock(const InputRegistry& registry,
                                                                const std::vector<Path>& paths) {
  return registry.records_by_path(paths, kBackdropMissing);
}

}  // namespace quorvanta::desktop::inputs
