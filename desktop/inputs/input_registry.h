// The desktop's registry of taken-in inputs: one pinned-input table shared by
// the interface thread and every background task, and the lookups by key and
// by path with the texts each caller shows.
//
// Thread-safe: the table sits behind one mutex, held only while records are
// looked up and copied; lookups answer copies. Looking up by path never
// takes a file in again: it finds the pinned record and re-checks the file
// against it, so a file that changed since intake is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"

namespace quorvanta::desktop::inputs {

using Path = std::filesystem::path;
template <class T>
using TextResult = std::expected<T, std::string>;

inline constexpr std::string_view kRegistryUnavailable = "Input registry unavailable";
inline constexpr std::string_view kBackdropMissing = "Backdrop input no longer registered";
inline constexpr std::string_view kPanelMissing = "Add the selected file or folder again";
inline constexpr std::string_view kPlanMissing = "Plan operation: input no longer registered";
inline constexpr std::string_view kRetryMissing = "Retry operation: add the source file again";
inline constexpr std::string_view kSelectionMissing = "Read selection: input unavailable";
inline constexpr std::string_view kLearnMissing = "Learn order: inspected input missing";
inline constexpr std::string_view kDropMissing = "Plan dropped operation: input missing from registry";

class InputRegistry {
 public:
  InputRegistry();

  // Takes each path in (lenient intake) unless an unchanged record of it is
  // already pinned; answers the keys in order, or the first failure's text.
  TextResult<std::vector<std::uint64_t>> register_paths(const std::vector<Path>& paths);

  // Takes each path in on its own (a failing path does not stop the others)
  // and keeps each failure for the drop's text; answers the keys taken in.
  std::vector<std::uint64_t> register_dragged(const std::vector<Path>& paths);

  // The pinned records of dropped `paths`, failing with the user's sentence
  // for the first file that could not be taken in at the drag or changed
  // since: "Couldn’t process “{name}”. {sentence of the error's kind}".
  TextResult<std::vector<core::IntakeRecord>> records_for_drop(const std::vector<Path>& paths) const;

  // Copies of the records under `keys`, stopping at the first missing key
  // with `missing_text`.
  TextResult<std::vector<core::IntakeRecord>> records_by_key(const std::vector<std::uint64_t>& keys,
                                                             std::string_view missing_text) const;
  // The paths under `keys` (the panel's hand-off).
  TextResult<std::vector<Path>> paths_by_key(const std::vector<std::uint64_t>& keys) const;

  // Copies of the pinned records of `paths`: `missing_text` when a path has
  // no record, the re-check's error text when its file changed.
  TextResult<std::vector<core::IntakeRecord>> records_by_path(const std::vector<Path>& paths,
                                                              std::string_view missing_text) const;

  // Takes each path in on its own under one hold of the lock and answers each
  // key or intake failure in order; none when the registry is unusable.
  std::optional<std::vector<core::Result<std::uint64_t>>> take_in_each(const std::vector<Path>& paths);

  // Reads again every file under `keys` that changed since it was taken in
  // (its re-check fails with SourceChanged): the new record (size, time,
  // identity, format) replaces the old one under the same key, so the
  // selection and the jobs that name the key follow the file. Files that
  // are unchanged, gone or unregistered are left as they are; a changed file
  // that can no longer be taken in fails with its intake error's text.
  // Answers the keys that were read again.
  TextResult<std::vector<std::uint64_t>> reread_changed(const std::vector<std::uint64_t>& keys);

  // Runs `read` on the table under the lock (keep it short: copy and go);
  // false when the registry is unusable.
  bool with_table(const std::function<void(const core::PinnedInputs&)>& read) const;
  // The same without waiting: false also when another thread holds the lock
  // (views read the table this way).
  bool try_with_table(const std::function<void(const core::PinnedInputs&)>& read) const;

  // Marks the table unusable for the rest of the run, as after a holder failed.
  void poison();

 private:
  const core::IntakeRecord* find_by_path(const Path& absolute) const;
  core::Result<std::uint64_t> register_one(const Path& path);
  // A missing record (no error) or the error that stopped a path.
  struct PathFailure {
    Path path;
    std::optional<core::Error> error;
  };
  std::expected<std::vector<core::IntakeRecord>, PathFailure> lookup_by_path(
      const std::vector<Path>& paths) const;

  mutable std::mutex mutex_;
  core::PinnedInputs table_;
  bool poisoned_ = false;
  // The intake failures of the last dragged list, by the path as dragged.
  std::map<Path, core::Error> drag_failures_;
};

using InputRegistryHandle = std::shared_ptr<InputRegistry>;

// A full copy of the record under `id` in a table the caller holds, or none
// when the id is not registered.
std::optional<core::IntakeRecord> input_entry_for_id(const core::PinnedInputs& table, std::uint64_t id);

// The shelf's and metadata tools' lookup: the records of `paths`, or
// "Input registry unavailable" / "Backdrop input no longer registered" /
// the re-check's text.
TextResult<std::vector<core::IntakeRecord>> input_registry_lock(const InputRegistry& registry,
                                                                const std::vector<Path>& paths);

}  // namespace quorvanta::desktop::inputs
