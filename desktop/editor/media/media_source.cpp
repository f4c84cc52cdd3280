/*
 * Starts the loads that bring an editor's current input into its window, and installs a decoded
 * picture into the editor state. An input is either a file path or the id of a registered one, and
 * the crop load branches on that: a path is registered in a task first, while an id leads to the
 * video load or the picture preview. The tasks work on values copied out of the state when they
 * start, and their answers carry the source generation of that moment so the receiver can drop
 * late ones. Failures travel inside the answer as text.
 */
#include "desktop/editor/media/media_source.h"

#include "core/error/utf8.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/jobs/inspect_tasks.h"

namespace quorvanta::desktop::editor {
namespace {

namespace fs = std::filesystem;
using background::TaskResult;

// Trailing slashes go first because `filename()` of "/clips/a.mp4/" would be empty; stripped, it
// gives "a.mp4". One character is kept, so "/" stays "/" and ends as an empty name. Bytes that are
// not valid UTF-8 are replaced, so the result is for display and not for opening the file.
std::string path_name(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path name = fs::path(text).filename();
  if (name.empty() || name == "." || name == ".." || name == "/") return {};
  return core::utf8_lossy(name.native());
}

jobs::MediaSource source_of(const EditorInput& input) {
  if (const auto* path = std::get_if<fs::path>(&input)) return *path;
  return std::get<std::uint64_t>(input);
}

// The media load's body and its answer, shared by the timeline and video
// loads; `video` picks the body with its own first cancel check.
template <class Map>
EditorTask media_load_task(EditorState& state, const EditorHost& host, std::optional<jobs::MediaHandle> handle,
                           bool video, Map map) {
  // Indexes without a check: both callers have already returned when `current_index` is past the
  // inputs. What the task needs is copied into locals here, because the state may change or go
  // away while the task runs.
  const jobs::MediaSource source = source_of(state.inputs[state.current_index]);
  const std::uint64_t generation = state.source_generation;
  const core::CancelFlag cancel = state.cancel_flag;
  const auto engines = host.engines;
  const auto registry = host.inputs;
  using Loaded = std::shared_ptr<const jobs::MediaSourceResult>;
  return background::run_background_task<Loaded, Message>(
      video ? "load video preview" : "load media source",
      [=]() -> TaskResult<Loaded> {
        // Without a registry the body cannot run, so the task answers with the failure text
        // instead of dereferencing a null handle.
        if (!registry) return std::unexpected(std::string(inputs::kRegistryUnavailable));
        // A host without engines gets an empty list. It is static so that the reference below has
        // something lasting to bind to.
        static const core::EngineRegistry kNoEngines{};
        const core::EngineRegistry& list = engines ? *engines : kNoEngines;
        return std::make_shared<const jobs::MediaSourceResult>(
            video ? jobs::load_video_preview_task(list, handle, *registry, source, cancel)
                  : jobs::load_media_source_task(list, handle, *registry, source, cancel));
      },
      [generation, map](TaskResult<Loaded> r) -> Message {
        // A failure of the task itself is repacked as a failed media result, so the receiver has
        // one place to look for an error and gets a non-null pointer.
        Loaded loaded = r ? std::move(*r) : std::make_shared<const jobs::MediaSourceResult>(std::unexpected(r.error()));
        return map(std::move(loaded), generation);
      });
}

}  // namespace

std::string media_source_name(const EditorInput& input, const inputs::InputRegistryHandle& registry) {
  if (const auto* path = std::get_if<fs::path>(&input)) return path_name(*path);
  std::string name;
  if (!registry) return name;
  // The name is copied out inside the callback, so nothing refers to the table after the look-up.
  // An unknown id leaves the name empty.
  registry->with_table([&](const core::PinnedInputs& table) {
    if (auto record = inputs::input_entry_for_id(table, std::get<std::uint64_t>(input))) {
      name = core::utf8_lossy(record->file_name);
    }
  });
  return name;
}

bool crop_format_is_video(std::string_view format) { return format == "mov" || format == "mp4" || format == "mkv"; }

bool registered_input_is_video(std::uint64_t id, const inputs::InputRegistryHandle& registry) {
  if (!registry) return false;
  bool video = false;
  registry->with_table([&](const core::PinnedInputs& table) {
    const auto record = inputs::input_entry_for_id(table, id);
    // An unknown id and an entry with no detected format both count as "not a video".
    if (!record || !record->format) return;
    video = crop_format_is_video(record->format->as_str());
  });
  return video;
}

EditorTask timeline_start_media_load(EditorState& state, ui::WindowId window, const EditorHost& host) {
  (void)window;
  if (state.current_index >= state.inputs.size()) return EditorTask::none();
  state.source_name = media_source_name(state.inputs[state.current_index], host.inputs);
  std::optional<jobs::MediaHandle> handle;
  // A handle the trim state already holds is passed on to the load; otherwise the load gets none.
  if (state.trim && state.trim->media_handle) handle = state.trim->media_handle;
  return media_load_task(state, host, std::move(handle), false,
                         [](std::shared_ptr<const jobs::MediaSourceResult> loaded, std::uint64_t generation) -> Message {
                           return msg::Trim{timeline::SourceLoaded{std::move(loaded), generation}};
                         });
}

EditorTask video_start_source_load(EditorState& state, ui::WindowId window, const EditorHost& host,
                                   const VideoSourceAnswer& answer) {
  (void)window;
  if (state.current_index >= state.inputs.size()) return EditorTask::none();
  state.source_name = media_source_name(state.inputs[state.current_index], host.inputs);
  // The video editors' frame state keeps no handle of its own yet: each load
  // opens the service afresh.
  return media_load_task(state, host, std::nullopt, true,
                         [answer](std::shared_ptr<const jobs::MediaSourceResult> loaded, std::uint64_t generation) {
                           return answer(VideoSourceLoaded{std::move(loaded), generation});
                         });
}

EditorTask crop_start_source_load(EditorState& state, ui::WindowId window, const EditorHost& host,
                                  const VideoSourceAnswer& video_answer, const CropSourceAnswer& crop_answer) {
  if (state.current_index >= state.inputs.size()) return EditorTask::none();
  const EditorInput& input = state.inputs[state.current_index];
  if (const auto* id = std::get_if<std::uint64_t>(&input)) {
    // A registered id decides by its detected format. For a video an existing frame state is kept,
    // so a caller that wants a fresh one must replace it before calling.
    if (registered_input_is_video(*id, host.inputs)) {
      if (!state.video_crop) state.video_crop = VideoCropState{};
      return video_start_source_load(state, window, host, video_answer);
    }
    // A picture must not keep a frame state from an earlier video, since its presence is what
    // marks the window as showing a video.
    state.video_crop.reset();
    return editor_request_preview(state, window, host.inputs, host.seams);
  }
  // The kind of a bare path is not known yet, so `video_crop` is left alone. The task answers with
  // an id; the receiver stores it as the input and calls this function again, which then takes the
  // branch above.
  const fs::path path = std::get<fs::path>(input);
  state.source_name = path_name(path);
  const std::uint64_t generation = state.source_generation;
  const core::CancelFlag cancel = state.cancel_flag;
  const auto registry = host.inputs;
  return background::run_background_task<std::uint64_t, Message>(
      "load crop source",
      [=]() -> TaskResult<std::uint64_t> {
        if (!registry) return std::unexpected(std::string(inputs::kRegistryUnavailable));
        return jobs::load_crop_source_task(path, *registry, cancel);
      },
      [generation, crop_answer](TaskResult<std::uint64_t> r) { return crop_answer(CropSourceLoaded{std::move(r), generation}); });
}

// Moves the pixels into a preview image and passes the rest on. `picture` is still usable for the
// second move, because only its `rgba` was taken; its size, name, path and format are intact.
void editor_apply_picture(EditorState& state, EditorPicture picture) {
  auto image = std::make_shared<core::PreviewImage>();
  image->rgba = std::move(picture.rgba);
  image->width = picture.width;
  image->height = picture.height;
  image->source_width = picture.width;
  image->source_height = picture.height;
  editor_apply_picture(state, std::move(image), std::move(picture));
}

void editor_apply_picture(EditorState& state, std::shared_ptr<const core::PreviewImage> image, EditorPicture picture) {
  state.source_name = core::utf8_lossy(picture.name);
  // Both sizes are read before `image` is moved into the source further down, after which it is
  // null.
  const std::uint32_t width = image->width;
  const std::uint32_t height = image->height;
  LoadedSource source;
  source.record.path = picture.path;
  source.record.file_name = picture.name;
  // The drawable image shares the picture's pixels: a 1080p frame is not
  // copied again on the interface thread.
  state.frame_image.reset();
  // The sum is done in 64 bits, and the division keeps the product from wrapping. For 1920 × 1080
  // a row is 7680 bytes and the image needs 8294400. If the buffer is shorter than that, the
  // drawable image stays empty, while the rest of the picture is still installed.
  const std::uint64_t row = std::uint64_t{width} * 4;
  if ((height == 0 || row <= UINT64_MAX / height) && row * height <= image->rgba.size()) {
    // The pointer refers to the pixel vector but shares ownership of the whole preview image, so
    // the pixels live as long as either user does. A fresh id is taken for each installed picture.
    state.frame_image = jobs::ImageHandle{jobs::next_image_handle_id(), width, height,
                                          std::shared_ptr<const std::vector<std::uint8_t>>(image, &image->rgba)};
  }
  source.picture = std::move(image);
  source.format = std::move(picture.format);
  // A zero side is recorded as 1, so the source never reports an empty size. The crop rectangle
  // starts from the raw size and is then clamped.
  source.width = std::max(width, 1u);
  source.height = std::max(height, 1u);
  source.source_path = picture.path;
  state.preview = std::move(source);
  state.crop_rect = CropRect{0, 0, static_cast<double>(width), static_cast<double>(height)};
  crop_clamp_to_image(state);
}

}  // namespace quorvanta::desktop::editor
