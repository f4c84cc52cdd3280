#include "desktop/inputs/input_registry.h"

#include "core/error/error.h"

namespace quorvanta::desktop::inputs {

InputRegistry::InputRegistry() : table_(core::new_pinned_inputs_default()) {}

const core::IntakeRecord* InputRegistry::find_by_path(const Path& absolute) const {
  const core::IntakeRecord* found = nullptr;
  for (const auto& [key, record] : table_.records) {
    // The newest record of a path wins when it was taken in more than once.
    if (record.path == absolute && (found == nullptr || record.id > found->id)) found = &record;
  }
  return found;
}

TextResult<std::vector<std::uint64_t>> InputRegistry::register_paths(
    const std::vector<Path>& paths) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kRegistryUnavailable));
  std::vector<std::uint64_t> keys;
  for (const Path& path : paths) {
    const auto absolute = core::resolve_input_path(path.native());
    if (!absolute) return std::unexpected(core::error_text(absolute.error()));
    const core::IntakeRecord* pinned = find_by_path(*absolute);
    if (pinned != nullptr && core::recheck_pinned_source(*pinned)) {
      keys.push_back(pinned->id);
      continue;
    }
    const auto key = core::inspect_input(table_, path.native(), core::IntakeMode::Lenient);
    if (!key) return std::unexpected(core::error_text(key.error()));
    keys.push_back(*key);
  }
  return keys;
}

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
    for (const Path& path : paths) {
      const auto absolute = core::resolve_input_path(path.native());
      if (!absolute) return std::unexpected(core::error_text(absolute.error()));
      const core::IntakeRecord* record = find_by_path(*absolute);
      if (record == nullptr) return std::unexpected(std::string(missing_text));
      out.push_back(*record);
    }
  }
  // The file checks run outside the lock.
  for (const core::IntakeRecord& record : out) {
    if (auto checked = core::recheck_pinned_source(record); !checked) {
      return std::unexpected(core::error_text(checked.error()));
    }
  }
  return out;
}

void InputRegistry::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

TextResult<std::vector<core::IntakeRecord>> input_registry_lock(const InputRegistry& registry,
                                                                const std::vector<Path>& paths) {
  return registry.records_by_path(paths, kBackdropMissing);
}

}  // namespace quorvanta::desktop::inputs
