// Bodies of the inspection, selection, metadata and naming tasks: taking
// dropped files in and ranking what fits them, reading an image's metadata
// for its editor, naming a recipe's outputs, rendering an annotation preview
// through the real annotate tool, and looking at files on disk. Each runs
// once on a background thread and answers one value or a sentence.
//
// The input registry is locked per call: paths are taken in and records
// copied under its lock; probing, ranking, reading and rendering run on the
// copies with the lock free.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/engine_registry.h"
#include "core/params/param_spec.h"
#include "core/ranking/rank_actions.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/inputs/transparency_probe.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/preview_tasks.h"
#include "desktop/jobs/small_tasks.h"

namespace quorvanta::desktop::jobs {

using ImageFacts = std::map<std::uint64_t, inputs::TransparencyProbe>;
using ImageProbe = std::function<inputs::TransparencyProbe(const core::IntakeRecord&)>;

struct InspectedFiles {
  std::vector<InputId> ids;            // one per file: the selection's, then the new ones
  std::vector<std::string> refusals;   // one text per path that was not taken in
  core::RankedActions offers;
  ImageFacts image_facts;              // known facts by record key
  // What the folders among the records hold, by record key; a folder that
  // cannot be read is left out.
  std::map<std::uint64_t, FolderContents> folder_contents;
};

// A dropped folder is counted up to this many entries: a home folder does
// not hold the panel while it is walked.
inline constexpr std::uint64_t kFolderEntryLimit = 50'000;

// Takes the new paths in (a refused path does not stop the others; a file
// the selection shows already gets its row refreshed, not a second one),
// copies the records of all ids, then probes, counts folders and ranks the
// copies outside the lock.
std::expected<InspectedFiles, std::string> inspect_files_task(
    const std::vector<std::filesystem::path>& paths, const std::vector<InputId>& selection,
    inputs::InputRegistry& registry, const core::EngineRegistry& engines,
    const ImageProbe& probe = inputs::probe_input_transparency);

// The offered operations of a selection; ids no longer registered are skipped.
std::expected<core::RankedActions, std::string> read_selection_task(const std::vector<InputId>& ids,
                                                                    const inputs::InputRegistry& registry,
                                                                    const core::EngineRegistry& engines);

std::expected<InputId, std::string> load_crop_source_task(const std::filesystem::path& path,
                                                          inputs::InputRegistry& registry,
                                                          const core::CancelFlag& cancel);

struct MetadataRead {
  core::IntakeRecord record;
  core::MetadataValue metadata;
  std::string output_text;
};

// The metadata editor's opening read: the metadata under the domain's
// deadline and the worded name of the edited copy.
std::expected<MetadataRead, std::string> read_metadata_task(const PreviewSource& source,
                                                            std::string_view operation_id,
                                                            const core::EngineRegistry& engines,
                                                            inputs::InputRegistry& registry,
                                                            const OutputNameSettings& settings,
                                                            const core::CancelFlag& cancel);

std::expected<std::string, std::string> output_name_task(const std::filesystem::path& source,
                                                         std::string_view format, const OutputNameSettings& settings,
                                                         std::string_view suffix);

// The recipe editor's items, one per source in order; the first failure
// ends the task with its text.
std::expected<std::vector<RecipeReviewEntry>, std::string> open_recipe_task(
    const std::vector<std::filesystem::path>& sources, const core::OperationRecord& recipe_operation,
    const core::ParamMap& recipe_params, const OutputNameSettings& settings, const inputs::InputRegistry& registry,
    const core::CancelFlag& cancel);

inline constexpr std::string_view kAnnotationFolderPrefix = "quorvanta-annotation-";

// Runs tool.image.annotate on this thread into a private temporary folder
// and answers the output at most 2,048 px; the folder is removed on every
// road once it was made.
ImageResult annotation_preview_task(const core::IntakeRecord& source, const core::ParamMap& params,
                                    const core::EngineRegistry& engines, const core::IntakeLimits& limits,
                                    const core::CancelFlag& cancel);

// The redaction editor's scan: the finder's answer unchanged.
template <class Findings, class Request>
std::expected<Findings, std::string> redact_detect_task(
    const core::IntakeRecord& source, const Request& request, const core::CancelFlag& cancel,
    const std::function<std::expected<Findings, std::string>(const core::IntakeRecord&, const Request&,
                                                             const core::CancelFlag&)>& detect) {
  return detect(source, request, cancel);
}

// Each path with nothing (it can go to the Trash) or why not.
std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> trash_locations_task(
    const std::vector<std::filesystem::path>& paths);

struct PathFacts {
  std::filesystem::path path;
  bool is_regular = false;
  std::uint64_t size = 0;
  bool is_folder = false;
  bool operator==(const PathFacts&) const = default;
};
// Follows links; a path whose metadata cannot be read is left out.
std::vector<PathFacts> stat_paths_task(const std::vector<std::filesystem::path>& paths);

}  // namespace quorvanta::desktop::jobs
