/*
 * Takes paths into the shared table during one hold of its lock, and copies records back out by
 * id. The lookup is handed the table itself and locks nothing, so it belongs inside a
 * with_input_registry body.
 */
#include "desktop/jobs/input_registry.h"

#include "core/intake/intake.h"

namespace quorvanta::desktop::jobs {

std::expected<std::vector<std::uint64_t>, std::string> register_inputs(
    InputRegistry& registry, const std::vector<std::filesystem::path>& paths) {
  using Ids = std::expected<std::vector<std::uint64_t>, std::string>;
  auto result = with_input_registry(registry, "Input registry unavailable", [&](core::PinnedInputs& table) -> Ids {
    std::vector<std::uint64_t> ids;
    for (const auto& path : paths) {
      auto id = core::inspect_input(table, path.string(), core::IntakeMode::Lenient);
      // With three paths and the second refused, the third is not inspected and the caller gets
      // the text without the first id.
      if (!id) return std::unexpected(core::error_text(id.error()));
      ids.push_back(*id);
    }
    return ids;
  });
  if (!result) return std::unexpected(result.error());
  return *result;
}

std::expected<std::vector<core::IntakeRecord>, std::string> lookup_inputs(
    const core::PinnedInputs& table, const std::vector<std::uint64_t>& ids, std::string_view missing_text) {
  std::vector<core::IntakeRecord> records;
  for (std::uint64_t id : ids) {
    const core::IntakeRecord* record = core::find_pinned_input(table, id);
    // One missing id voids the whole answer, so a result has one record per id.
    if (!record) return std::unexpected(std::string(missing_text));
    records.push_back(*record);
  }
  return records;
}

}  // namespace quorvanta::desktop::jobs
