// Loading what an editor shows of its current input: the media of the trim
// and bleep windows, the video of the crop and video redaction windows, and
// the crop window's choice between a picture and a video; and installing a
// decoded picture. Every load carries the window's source generation and
// cancel flag, so an answer for an input the window has left changes
// nothing. Interface thread; the input registry is locked only for one
// look-up, never across a task start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/editor/editor_host.h"
#include "desktop/jobs/media_tasks.h"

namespace quorvanta::desktop::editor {

// The answer of the "Load video preview" task.
struct VideoSourceLoaded {
  std::shared_ptr<const jobs::MediaSourceResult> result;
  std::uint64_t generation = 0;
  bool operator==(const VideoSourceLoaded&) const = default;
};
// The answer of the "Load crop source" task: the id the path is now
// registered under, or the failure text.
struct CropSourceLoaded {
  std::expected<std::uint64_t, std::string> result;
  std::uint64_t generation = 0;
  bool operator==(const CropSourceLoaded&) const = default;
};
// How the video editors wrap those answers into their own messages.
using VideoSourceAnswer = std::function<Message(VideoSourceLoaded)>;
using CropSourceAnswer = std::function<Message(CropSourceLoaded)>;

// A decoded picture for the canvas: RGBA pixels, size, the display name and
// the path and format of its source.
struct EditorPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string name;
  std::filesystem::path path;
  std::string format;
};

// The display name of an input: the registry entry's name, or the last
// normal component of a path (trailing separators ignored); empty for a
// root, a "..", an unknown id or an unusable registry.
std::string media_source_name(const EditorInput& input, const inputs::InputRegistryHandle& registry);

// Whether a detected format id is a video for the crop editor: "mov",
// "mp4" or "mkv", compared exactly.
bool crop_format_is_video(std::string_view format);
// Whether a registered input was detected as one of them.
bool registered_input_is_video(std::uint64_t id, const inputs::InputRegistryHandle& registry);

// The media load of a trim or bleep window; answers the timeline's
// SourceLoaded. Nothing when the current index is past the inputs.
EditorTask timeline_start_media_load(EditorState& state, ui::WindowId window, const EditorHost& host);

// The "Load video preview" task of a video crop or video redaction window.
EditorTask video_start_source_load(EditorState& state, ui::WindowId window, const EditorHost& host,
                                   const VideoSourceAnswer& answer);

// The crop window's load: a registered video gets an (empty) frame state and
// the video load; a registered picture loses it and gets the host's preview;
// a path is registered first by the "Load crop source" task.
EditorTask crop_start_source_load(EditorState& state, ui::WindowId window, const EditorHost& host,
                                  const VideoSourceAnswer& video_answer, const CropSourceAnswer& crop_answer);

// Installs a picture: name, a fresh drawable image, the whole picture as the
// crop rectangle and the size texts.
void editor_apply_picture(EditorState& state, EditorPicture picture);
// The same for pixels already made into a preview image (its width and
// height, RGBA rows), which the window takes over without a copy;
// `picture.rgba` is not used.
void editor_apply_picture(EditorState& state, std::shared_ptr<const core::PreviewImage> image, EditorPicture picture);

}  // namespace quorvanta::desktop::editor
