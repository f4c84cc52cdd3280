/*
 * Runs the background tasks as straight lines of steps, where each step that fails returns a
 * sentence and the later ones are skipped. Tasks that need inputs turn paths or ids into copies of
 * records first, then probe, rank, read or name from those copies. The exception is
 * inspect_files_task, which gathers refused paths beside its answer and goes on. A registry that
 * cannot be used is told apart from an id it does not hold. The cancel flag is polled at a few
 * points or handed down to the longer calls, so a cancel takes effect only there.
 */
#include "desktop/jobs/inspect_tasks.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/output/staging.h"
#include "core/plan/operation_plan.h"
#include "core/runner/convert_runner.h"
#include "core/texts/error_kind_text.h"
#include "desktop/inputs/once_per_path.h"
#include "platform/trash/trash.h"

namespace quorvanta::desktop::jobs {
namespace {

// Copies of the records under `ids` that the registry still holds, in order.
std::optional<std::vector<core::IntakeRecord>> present_records(const inputs::InputRegistry& registry,
                                                               const std::vector<InputId>& ids) {
  std::vector<core::IntakeRecord> records;
  // The body fills `records` by capture because with_table itself answers only whether the table
  // could be used.
  const bool usable = registry.with_table([&](const core::PinnedInputs& table) {
    for (const InputId id : ids) {
      if (auto record = inputs::input_entry_for_id(table, id)) records.push_back(std::move(*record));
    }
  });
  // No value means the registry could not be used; an empty vector means that none of the ids are
  // held. Callers turn only the first into an error.
  if (!usable) return std::nullopt;
  return records;
}

}  // namespace

std::expected<InspectedFiles, std::string> inspect_files_task(const std::vector<std::filesystem::path>& paths,
                                                              const std::vector<InputId>& selection,
                                                              inputs::InputRegistry& registry,
                                                              const core::EngineRegistry& engines,
                                                              const ImageProbe& probe) {
  constexpr std::string_view kUnavailable = "Inspect files: registry unavailable";
  InspectedFiles out;
  // The selection's ids keep their positions, since the places worked out below are indexes into
  // this list.
  out.ids = selection;
  // Two levels of failure come back: the outer one means the registry was unusable and ends the
  // task, an inner one concerns a single path.
  auto taken = registry.take_in_each(paths);
  if (!taken) return std::unexpected(std::string(kUnavailable));
  std::vector<InputId> added;
  for (auto& key : *taken) {
    if (key) {
      added.push_back(*key);
    } else {
      // A refusal is part of a successful answer, so a drop in which each path is refused still
      // returns the selection with its offers.
      out.refusals.push_back(core::intake_failure_line(key.error()));
    }
  }
  // One row per file: a file dropped again takes its row over with what this
  // drop took in (the same record, or a new one when the file changed).
  std::vector<std::filesystem::path> listed(out.ids.size());
  // `listed` runs parallel to out.ids and `fresh` to added. An id that the table does not hold
  // leaves an empty path in its slot, so the indexes still line up.
  std::vector<std::filesystem::path> fresh(added.size());
  const bool usable = registry.with_table([&](const core::PinnedInputs& table) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (const core::IntakeRecord* record = core::find_pinned_input(table, out.ids[i])) listed[i] = record->path;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (const core::IntakeRecord* record = core::find_pinned_input(table, added[i])) fresh[i] = record->path;
    }
  });
  if (!usable) return std::unexpected(std::string(kUnavailable));
  // Answers one place for each fresh path, read by the loop below as a row of out.ids.
  const std::vector<std::size_t> places = inputs::place_once_per_path(listed, fresh);
  for (std::size_t i = 0; i < added.size(); ++i) {
    // The size is read again on each turn because the list grows. With two rows listed, place 0
    // overwrites the first row and place 2 appends a third; a second place 2 then finds three rows
    // and overwrites the one just added, so a repeated place does not make a second row.
    if (places[i] < out.ids.size()) {
      out.ids[places[i]] = added[i];
    } else {
      out.ids.push_back(added[i]);
    }
  }
  // This is a new hold of the lock, after the one that read the paths. An id that has gone in
  // between is skipped, so `records` can be shorter than out.ids and must not be matched to it by
  // index.
  auto records = present_records(registry, out.ids);
  if (!records) return std::unexpected(std::string(kUnavailable));
  // Probing and ranking read files and the catalog: the registry stays free.
  for (const core::IntakeRecord& record : *records) {
    // Calling an empty std::function throws, so a caller that passes no probe gets default facts
    // instead.
    const inputs::TransparencyProbe facts = probe ? probe(record) : inputs::TransparencyProbe{};
    // Unprobed records get no entry, so a key absent from image_facts means that nothing is known
    // about that image.
    if (facts.transparency != inputs::kNotProbed) out.image_facts.emplace(record.id, facts);
    if (record.is_directory) {
      if (auto contents = count_folder_contents(record.path, kFolderEntryLimit)) {
        out.folder_contents.emplace(record.id, *contents);
      }
    }
  }
  out.offers = core::selection_entries(*records, engines);
  return out;
}

std::expected<core::RankedActions, std::string> read_selection_task(const std::vector<InputId>& ids,
                                                                    const inputs::InputRegistry& registry,
                                                                    const core::EngineRegistry& engines) {
  // Ids that have gone only shrink the set, and an empty set is still ranked. The error below is
  // for an unusable registry alone.
  auto records = present_records(registry, ids);
  if (!records) return std::unexpected(std::string("Read selection: registry unavailable"));
  return core::selection_entries(*records, engines);
}

std::expected<InputId, std::string> load_crop_source_task(const std::filesystem::path& path,
                                                          inputs::InputRegistry& registry,
                                                          const core::CancelFlag& cancel) {
  // The flag is read just this once; a cancel that comes after intake has begun does not change
  // the answer.
  if (cancel_requested(cancel)) return std::unexpected(std::string("Load crop source canceled"));
  auto taken = registry.take_in_each({path});
  if (!taken) return std::unexpected(std::string(inputs::kRegistryUnavailable));
  // One path went in, so front() relies on take_in_each answering one entry per path. The outer
  // check has to come first, as `taken` has no list to look at when it failed.
  if (!taken->front()) return std::unexpected(core::error_text(taken->front().error()));
  return *taken->front();
}

std::expected<MetadataRead, std::string> read_metadata_task(const PreviewSource& source,
                                                            std::string_view operation_id,
                                                            const core::EngineRegistry& engines,
                                                            inputs::InputRegistry& registry,
                                                            const OutputNameSettings& settings,
                                                            const core::CancelFlag& cancel) {
  constexpr std::string_view kCanceled = "Reading metadata canceled";
  constexpr std::string_view kUnavailable = "Read metadata: input registry unavailable";
  // Checked before the path is taken in, so a task canceled while it waited leaves the registry
  // untouched.
  if (cancel_requested(cancel)) return std::unexpected(std::string(kCanceled));
  InputId id = 0;
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    auto taken = registry.take_in_each({*path});
    if (!taken) return std::unexpected(std::string(kUnavailable));
    if (!taken->front()) return std::unexpected(core::error_text(taken->front().error()));
    id = *taken->front();
  } else {
    // A source that is not a path has to be an id; std::get throws on any other alternative.
    id = std::get<InputId>(source);
  }
  std::optional<core::IntakeRecord> record;
  // The record leaves the body through the capture as a copy, so the metadata read, which can last
  // up to its deadline, does not depend on the table.
  if (!registry.with_table([&](const core::PinnedInputs& table) { record = inputs::input_entry_for_id(table, id); })) {
    return std::unexpected(std::string(kUnavailable));
  }
  if (!record) return std::unexpected(std::string("Read metadata: input no longer registered"));
  // The pointer is used long after the loop, which relies on the catalog's rows staying in place
  // for the rest of the task.
  const core::OperationRecord* operation = nullptr;
  for (const core::OperationRecord& row : core::operation_catalog()) {
    if (row.id == operation_id) {
      operation = &row;
      break;
    }
  }
  if (operation == nullptr) return std::unexpected(std::string("Metadata editor unavailable"));
  auto metadata = core::read_metadata_with_deadline(engines, *operation, *record, cancel);
  if (!metadata) return std::unexpected(core::error_text(metadata.error()));
  // A cancel that arrives during the read discards metadata that was read successfully.
  if (cancel_requested(cancel)) return std::unexpected(std::string(kCanceled));
  // The format is dereferenced for the output name below. Testing it after the read means that a
  // file with both problems reports the read error.
  if (!record->format) return std::unexpected(std::string("Read metadata: unknown file format"));
  const std::string_view suffix = operation->default_suffix.empty() ? "edited" : operation->default_suffix;
  auto output = editor_output_path(record->path, record->format->as_str(), settings, suffix);
  if (!output) return std::unexpected(std::move(output.error()));
  // The record is moved only here, after its path and format have served for the name.
  return MetadataRead{std::move(*record), std::move(*metadata), std::move(*output)};
}

std::expected<std::string, std::string> output_name_task(const std::filesystem::path& source,
                                                         std::string_view format, const OutputNameSettings& settings,
                                                         std::string_view suffix) {
  // Uses the same naming call as read_metadata_task but takes the suffix as given: "edited" does
  // not stand in for an empty one here.
  return editor_output_path(source, format, settings, suffix);
}

std::expected<std::vector<RecipeReviewEntry>, std::string> open_recipe_task(
    const std::vector<std::filesystem::path>& sources, const core::OperationRecord& recipe_operation,
    const core::ParamMap& recipe_params, const OutputNameSettings& settings, const inputs::InputRegistry& registry,
    const core::CancelFlag& cancel) {
  // The records for all sources are fetched in one call before any entry is built, and its error
  // text is passed on as it is.
  auto records = inputs::input_registry_lock(registry, sources);
  if (!records) return std::unexpected(std::move(records.error()));
  std::vector<RecipeReviewEntry> items;
  for (const core::IntakeRecord& record : *records) {
    auto entry = recipe_review_input(record, recipe_operation, recipe_params, settings, cancel);
    // Entries already built are dropped with `items`, so the editor gets the full list or none of
    // it.
    if (!entry) return std::unexpected(std::move(entry.error()));
    items.push_back(std::move(*entry));
  }
  return items;
}

ImageResult annotation_preview_task(const core::IntakeRecord& source, const core::ParamMap& params,
                                    const core::EngineRegistry& engines, const core::IntakeLimits& limits,
                                    const core::CancelFlag& cancel) {
  auto folder = core::create_private_temp_folder(nullptr, kAnnotationFolderPrefix);
  if (!folder) return std::unexpected(std::string("Create annotation preview: no temporary directory available"));
  // `folder` removes itself, and everything in it, on every return below.
  auto plan = core::plan_operation("tool.image.annotate", {source}, params,
                                   core::PlanOptions{folder->path(), limits, core::CollisionStyle::SpaceNumber},
                                   engines);
  if (!plan) return std::unexpected(core::error_text(plan.error()));
  const std::vector<core::PlannedJob> jobs = core::plan_into_jobs(*plan);
  if (jobs.empty()) return std::unexpected(std::string("Missing annotation preview job"));
  // Only the first planned job is run, which is why an empty job list has to be turned away above:
  // front() on it is undefined.
  auto report = core::run_convert_job(engines, jobs.front(), cancel, nullptr);
  if (!report) return std::unexpected(core::error_text(report.error()));
  if (report->outputs.empty()) return std::unexpected(std::string("Missing annotation preview output"));
  // The rendered file goes into a table local to this call, so the preview does not show up among
  // the application's inputs. `output` points into this table, which therefore has to live until
  // the decode is done.
  core::PinnedInputs table = core::new_pinned_inputs_default();
  const auto key = core::inspect_input(table, report->outputs.front().native(), core::IntakeMode::Strict);
  if (!key) return std::unexpected(core::error_text(key.error()));
  const core::IntakeRecord* output = core::find_pinned_input(table, *key);
  if (output == nullptr) return std::unexpected(std::string("Missing annotation preview input"));
  // The decode gets a fresh flag, so a cancel raised after the job has run does not stop it.
  auto picture = core::decode_preview(output->path, kEditorPreviewSide, limits, core::new_cancel_flag());
  if (!picture) return std::unexpected(core::error_text(picture.error()));
  // The picture is built from decoded pixels rather than from the file, which disappears with
  // `folder` on return.
  auto handle = make_image_handle(std::move(picture->rgba), picture->width, picture->height);
  if (!handle) return std::unexpected(std::string("Missing annotation preview output"));
  return std::move(*handle);
}

std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> trash_locations_task(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> out;
  out.reserve(paths.size());
  // Each path gets its pair, repeats included, so the answer matches the input index by index.
  for (const auto& path : paths) out.emplace_back(path, platform::trash_locate_home(path));
  return out;
}

std::vector<PathFacts> stat_paths_task(const std::vector<std::filesystem::path>& paths) {
  std::vector<PathFacts> out;
  for (const auto& path : paths) {
    struct stat status {};
    // A skipped path leaves no gap, so the answer can be shorter than the input; match entries by
    // their path, not by index.
    if (::stat(path.c_str(), &status) != 0) continue;
    // A device or a pipe has both flags false. For a folder, the size is that of the directory
    // entry itself, not of what it holds.
    out.push_back(PathFacts{path, S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size),
                            S_ISDIR(status.st_mode)});
  }
  return out;
}

}  // namespace quorvanta::desktop::jobs
