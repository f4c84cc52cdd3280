/*
 * Starts the preview load of an editor's current input and works out the file name its saved copy
 * would get. Both run as background tasks that capture copies instead of the editor state, and
 * their answers come back as messages stamped with the source generation, so an answer for an
 * input already left can be told apart. A name check needs a loaded source, so it follows the
 * preview or media load. Which sub-states of the window are set decides the extension and suffix,
 * and the order in which they are tested matters.
 */
#include "desktop/editor/editor_naming.h"

#include "core/format/format_table.h"
#include "desktop/background/background_task.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/jobs/inspect_tasks.h"

namespace quorvanta::desktop::editor {
namespace {

using background::TaskResult;

// The format table's id equal to `word`, or `fallback`.
std::string table_id_or(std::string_view word, std::string_view fallback) {
  if (const auto id = core::canonical_format_id(word)) return std::string(id->as_str());
  return std::string(fallback);
}

// Callers must have checked that `state.preview` is set, since its format is read first. Backdrop
// and annotate windows take a branch here only for HEIC output; otherwise they fall through to the
// general lookup on the last line.
std::string image_extension(const EditorState& state) {
  const std::string_view source = state.preview->format;
  if (state.colors) return table_id_or(state.colors->format, "png");
  if (state.vectorize) return table_id_or("svg", "png");
  if (state.backdrop && state.output_format == "heic") return table_id_or("heic", "png");
  // Both conditions are needed: with the HEIC choice on, a "heic" source stays "heic", while a
  // "png" source goes on to the general lookup.
  if (state.annotate && state.annotate->heic_output && source == "heic") return "heic";
  if (state.redact && state.redact->clean_for_sharing) {
    return std::string(jobs::output_extension_for_source(state.output_format, source));
  }
  // Plain redaction ignores both the chosen output format and the source format; the
  // clean-for-sharing variant has already returned above.
  if (state.redact) return "png";
  return std::string(jobs::editor_output_format_lookup(state.output_format, source));
}

jobs::OutputNameSettings name_settings(const EditorPlanContext& plan) {
  return jobs::OutputNameSettings{plan.output_folder, plan.collision_style};
}

}  // namespace

jobs::EditorFlags editor_preview_flags(const EditorState& state) {
  // The values are positional: vectorize, annotate, backdrop, colors. They are read when the load
  // is requested, so the sub-state must be set before that.
  return jobs::EditorFlags{state.vectorize.has_value(), state.annotate.has_value(), state.backdrop.has_value(),
                           state.colors.has_value()};
}

EditorTask editor_request_preview(EditorState& state, ui::WindowId window, const inputs::InputRegistryHandle& registry,
                                  const EditorSeams& seams) {
  (void)window;
  if (state.current_index >= state.inputs.size()) return EditorTask::none();
  const EditorInput& input = state.inputs[state.current_index];
  jobs::PreviewSource source;
  if (const auto* path = std::get_if<std::filesystem::path>(&input)) {
    state.source_name = input_file_name(*path);
    source = *path;
  } else {
    const std::uint64_t id = std::get<std::uint64_t>(input);
    std::string name;
    if (registry) {
      // The name is copied out inside the callback, while the table is at hand. An id without an
      // entry leaves it empty, and the load is still started.
      registry->with_table([&](const core::PinnedInputs& table) {
        if (auto record = inputs::input_entry_for_id(table, id)) name = record->file_name;
      });
    }
    state.source_name = std::move(name);
    source = id;
  }
  state.output_name_label = std::string(kLoadingOutputName);
  const std::uint64_t generation = state.source_generation;
  // The task keeps this copy of the flag. Moving to the next input sets the old flag and gives the
  // state a new one, so only the earlier load is told to stop.
  const core::CancelFlag cancel = state.cancel_flag;
  const core::IntakeLimits limits = state.plan.limits;
  const jobs::EditorFlags flags = editor_preview_flags(state);
  const jobs::VectorPreviewOpener opener = seams.open_vector_preview;
  return background::run_background_task<std::shared_ptr<const PreviewLoadResult>, Message>(
      "editor preview",
      [=]() -> TaskResult<std::shared_ptr<const PreviewLoadResult>> {
        // The registry is dereferenced below, so a null one is answered here as an ordinary load
        // failure and reaches the window as a normal message.
        if (!registry) {
          return std::make_shared<const PreviewLoadResult>(std::unexpected(jobs::PreviewLoadFailure{
              core::error_new(core::ErrorKind::InvalidTransition, "load preview", {}, std::string(inputs::kRegistryUnavailable)), std::nullopt}));
        }
        return std::make_shared<const PreviewLoadResult>(
            jobs::load_editor_preview_task(source, cancel, *registry, limits, flags, opener));
      },
      [generation](TaskResult<std::shared_ptr<const PreviewLoadResult>> r) -> Message {
        // Here the background task itself failed, as opposed to a load that answered with a
        // failure. Both are folded into the same result type, so the receiver handles one kind of
        // message.
        if (!r) {
          return msg::PreviewLoaded{
              Shared<PreviewLoadResult>{std::make_shared<const PreviewLoadResult>(std::unexpected(
                  jobs::PreviewLoadFailure{core::error_new(core::ErrorKind::InvalidTransition, "load preview", {}, r.error()), std::nullopt}))},
              generation};
        }
        return msg::PreviewLoaded{Shared<PreviewLoadResult>{std::move(*r)}, generation};
      });
}

EditorTask editor_start_preview_task(EditorState& state, ui::WindowId window,
                                     const inputs::InputRegistryHandle& registry, const EditorSeams& seams) {
  // `open_editor` sets `video_crop` before it calls this and appends the frame load itself, so a
  // second load here would compete with it.
  if (state.video_crop) {
    // The frame source of a video belongs to the crop editor.
    return EditorTask::none();
  }
  return editor_request_preview(state, window, registry, seams);
}

// Bleep must be tested before trim, because a bleep window holds both states and would otherwise
// be named "trimmed". A window with none of these states gets "cropped".
std::string_view output_name_suffix(const EditorState& state) {
  if (state.colors) return "colors";
  if (state.backdrop) return "with background";
  if (state.bleep) return "bleeped";
  if (state.trim) return "trimmed";
  if (state.vectorize) return "vector";
  if (state.annotate) return "annotated";
  if (state.redact) return state.redact->clean_for_sharing ? "clean" : "redacted";
  return "cropped";
}

std::optional<NameCheckRequest> output_name_request(const EditorState& state) {
  NameCheckRequest request;
  // This comes first because a video redaction window also holds a redact state, and the picture
  // branch would give it an image extension.
  if (state.video_crop) {
    // A video keeps its own container; the frame source names it.
    const auto& video = *state.video_crop;
    if (video.format.empty() || !state.preview) return std::nullopt;
    request.source = state.preview->record.path;
    request.extension = video.format;
    request.suffix = state.video_redact ? "redacted" : "cropped";
  } else if (state.trim) {
    const auto& media = state.trim->timeline_media;
    // A timeline window has no name to check until its media is loaded and its format is known.
    if (!media || !media->format()) return std::nullopt;
    request.source = media->path();
    request.extension = *media->format();
    request.suffix = std::string(output_name_suffix(state));
  } else {
    if (!state.preview) return std::nullopt;
    request.source = state.preview->record.path;
    request.extension = image_extension(state);
    request.suffix = std::string(output_name_suffix(state));
  }
  request.generation = state.source_generation;
  // This is the number of the last counted request; `output_suffix` replaces it with the next one.
  request.request = state.save_request_count;
  request.settings = name_settings(state.plan);
  return request;
}

EditorTask output_suffix(EditorState& state, ui::WindowId window) {
  (void)window;
  auto request = output_name_request(state);
  if (!request) return EditorTask::none();
  // Counting up makes the newest check recognisable: with the count at 4, this request carries 5
  // and the state holds 5, so an answer numbered 4 is outdated. The early return above leaves
  // count and label untouched.
  request->request = ++state.save_request_count;
  state.output_name_label = std::string(jobs::kCheckingOutputName);
  return name_check_task(std::move(*request));
}

EditorTask name_check_task(NameCheckRequest request) {
  // Copied out first, because the request itself is moved into the work function while the answer
  // needs these two numbers.
  const std::uint64_t generation = request.generation, number = request.request;
  return background::run_background_task<std::string, Message>(
      "editor output name",
      [request = std::move(request)]() -> TaskResult<std::string> {
        return jobs::output_name_task(request.source, request.extension, request.settings, request.suffix);
      },
      [generation, number](TaskResult<std::string> r) -> Message {
        // A failed task delivers its error text in the same field as a name, so the output-name
        // line has something to show either way.
        return msg::OutputNameChecked{r ? std::move(*r) : std::move(r.error()), generation, number};
      });
}

}  // namespace quorvanta::desktop::editor
