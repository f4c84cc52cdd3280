/*
 * Works out the name and wording of an editor's copy before anything is saved. A format word
 * becomes an extension, numbered candidate names are tried against the target folder, and the
 * first free one is joined with words for its location. The label function later cuts those same
 * words off again, so both sides must build them with output_location_words. A recipe's review
 * runs the same naming after checking that the recipe takes the photo. No state is kept between
 * calls, so a name shown as free may be taken by the time of the save.
 */
#include "desktop/jobs/editor_output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/error/io_error.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/plan/operation_plan.h"
#include "core/output/output_naming.h"

namespace quorvanta::desktop::jobs {
namespace {

using std::filesystem::path;

std::string display(const path& p) { return core::utf8_lossy(p.native()); }

// The folder the input sits in, by the path's text: everything before its
// last component ("" for a bare name: the current folder), "." when the path
// has no last component.
path input_folder(const path& input) {
  // A path with a trailing slash has no last component and gives ".", while "photo.jpg" gives an
  // empty folder, which the caller handles.
  if (input.empty() || !input.has_filename()) return path(".");
  return input.parent_path();
}

// Whether the operation can run on a single input: at least 1 passes, at least 2 does not, and a
// range of 0 to 0 is refused for its maximum.
bool is_accepting_one(const core::Arity& arity) {
  switch (arity.kind) {
    case core::ArityKind::Each:
    case core::ArityKind::One: return true;
    case core::ArityKind::AtLeast: return arity.min <= 1;
    case core::ArityKind::Between: return arity.min <= 1 && arity.max != 0;
  }
  return false;
}

}  // namespace

bool cancel_requested(const core::CancelFlag& flag) {
  // An empty flag means nobody can cancel; any state other than Running counts as a request to
  // stop.
  return flag && flag->load() != core::CancelState::Running;
}

std::string output_location_words(const OutputNameSettings& settings) {
  if (!settings.output_folder) return "beside the original";
  return "in " + display(*settings.output_folder);
}

std::expected<std::string, std::string> editor_output_path(const path& input, std::string_view extension,
                                                           const OutputNameSettings& settings,
                                                           std::string_view suffix) {
  const path folder = settings.output_folder ? *settings.output_folder : input_folder(input);
  // The number goes to the naming rule along with the collision style, and the bounded count ends
  // the search in a folder where every candidate is taken.
  for (std::uint32_t n = 1; n <= core::kMaxOutputCandidates; ++n) {
    auto name = core::name_output(settings.collision_style, input, extension, suffix, n);
    if (!name) return std::unexpected(core::error_text(name.error()));
    // An empty folder stands for the current one, so the bare name is looked up there.
    const path candidate = folder.empty() ? path(*name) : folder / *name;
    struct stat status {};
    if (::fstatat(AT_FDCWD, candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const int err = errno;
    // Only ENOENT counts as free. Another error, such as a folder that may not be searched, ends
    // the search, as it says nothing about whether the name is taken.
    if (err == ENOENT) {
      return fmt::format("{} {}", core::utf8_lossy(*name), output_location_words(settings));
    }
    return std::unexpected(fmt::format("Preview output name '{}': {}", display(folder),
                                       core::IoError::from_errno(err).message()));
  }
  return std::unexpected(
      fmt::format("Preview output name '{}': all available names are taken", display(folder)));
}

std::string editor_saves_as_label(bool has_source, std::string_view output_text,
                                  const std::optional<path>& output_folder) {
  if (!has_source) return {};
  // Only the folder shapes the location words, so the collision style given here has no effect.
  const std::string location =
      " " + output_location_words(OutputNameSettings{output_folder, core::CollisionStyle::SpaceNumber});
  // "IMG_0042 redacted.jpg beside the original" becomes "IMG_0042 redacted.jpg". A text without
  // this ending, such as a failure or one made for another folder, is shown whole.
  if (output_text.ends_with(location)) {
    return std::string(output_text.substr(0, output_text.size() - location.size()));
  }
  return std::string(output_text);
}

std::string_view editor_output_format_lookup(std::string_view word, std::string_view input_format) {
  if (word != "source") {
    // The table answers with its canonical id, so the result may differ from the word passed in.
    const auto id = core::canonical_format_id(word);
    return id ? id->as_str() : std::string_view("png");
  }
  // The literal is returned rather than the argument, so the view does not depend on the caller's
  // string.
  for (const std::string_view kept : {"jpg", "png", "webp", "tiff"}) {
    if (input_format == kept) return kept;
  }
  return "png";
}

std::string_view output_extension_for_source(std::string_view word, std::string_view input_format) {
  // Without this case a HEIC source would fall through to "png", as heic is not among the kept
  // formats.
  if (word == "source" && input_format == "heic") return "jpg";
  return editor_output_format_lookup(word, input_format);
}

std::expected<RecipeReviewEntry, std::string> recipe_review_input(const core::IntakeRecord& input,
                                                                  const core::OperationRecord& operation,
                                                                  const core::ParamMap& params,
                                                                  const OutputNameSettings& settings,
                                                                  const core::CancelFlag& cancel) {
  // Checked once at the start, before the file system is touched; a cancel that comes later does
  // not stop this entry.
  if (cancel_requested(cancel)) {
    return std::unexpected(fmt::format("Load recipe preview '{}': canceled", display(input.path)));
  }
  // Both must hold: the operation runs on one input alone, and its selector takes this format or
  // folder.
  if (!is_accepting_one(operation.arity) ||
      !core::selector_accepts(operation.selector, input.format, input.is_directory)) {
    return std::unexpected(fmt::format("Review recipe '{}': not a photo", display(input.path)));
  }
  std::string suffix = "copy";
  if (const core::ParamValue* value = core::params_lookup(params, "suffix")) {
    // A "suffix" that is not text leaves "copy" in place.
    if (const std::string* text = value->as_text()) suffix = *text;
  }
  // The name is made with "jpg" whatever the input's format.
  auto output = editor_output_path(input.path, "jpg", settings, suffix);
  if (!output) return std::unexpected(output.error());
  return RecipeReviewEntry{input, std::move(*output), 0.5, 0.5};
}

}  // namespace quorvanta::desktop::jobs
