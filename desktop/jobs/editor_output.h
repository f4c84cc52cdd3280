// Where an editor's copy will go: the first free output name for an input,
// worded for the user ("IMG_0042 redacted.jpg beside the original"), the
// format an editor's format word stands for, and the naming step of a
// recipe's review.
//
// editor_output_path and recipe_review_input only read the file system and
// run on background task threads; they reserve nothing (the save publishes
// under a free name again). The other functions are pure.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/operation_record.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/planned_job.h"
#include "core/params/param_spec.h"

namespace quorvanta::desktop::jobs {

// The two settings that shape output names.
struct OutputNameSettings {
  std::optional<std::filesystem::path> output_folder;  // none: beside the input
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
};

inline constexpr std::string_view kCheckingOutputName = "Checking output name…";

// "beside the original", or "in <folder>".
std::string output_location_words(const OutputNameSettings& settings);

// The first candidate name that nothing in the folder carries (a dangling
// link counts as taken), one space and the location words; or the text of
// the failure ("Preview output name '<folder>': …").
std::expected<std::string, std::string> editor_output_path(const std::filesystem::path& input,
                                                           std::string_view extension,
                                                           const OutputNameSettings& settings,
                                                           std::string_view suffix);

// The text shown under "SAVES AS": the output text without its location
// words (the view shows them apart); empty while nothing is loaded.
std::string editor_saves_as_label(bool has_source, std::string_view output_text,
                                  const std::optional<std::filesystem::path>& output_folder);

// A format word of the format table, or "source" for the input's own format
// (kept for jpg, png, webp and tiff); anything else gives "png".
std::string_view editor_output_format_lookup(std::string_view word, std::string_view input_format);
// The same, except that "source" of a HEIC input gives "jpg".
std::string_view output_extension_for_source(std::string_view word, std::string_view input_format);

// One photo of a recipe's review: its record, the worded output name and the
// focal point (the centre until the user moves it).
struct RecipeReviewEntry {
  core::IntakeRecord input;
  std::string output_text;
  double focal_x = 0.5;
  double focal_y = 0.5;
};

// "Load recipe preview '<path>': canceled" when the flag is set, "Review
// recipe '<path>': not a photo" when the recipe cannot take the input alone,
// else the entry named with the recipe's text "suffix" (or "copy") as a JPEG.
std::expected<RecipeReviewEntry, std::string> recipe_review_input(const core::IntakeRecord& input,
                                                                  const core::OperationRecord& operation,
                                                                  const core::ParamMap& params,
                                                                  const OutputNameSettings& settings,
                                                                  const core::CancelFlag& cancel);

// Whether the flag asks the holder to stop.
bool cancel_requested(const core::CancelFlag& flag);

}  // namespace quorvanta::desktop::jobs
