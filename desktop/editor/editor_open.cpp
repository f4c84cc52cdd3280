/*
 * Opens editor windows: it picks the editor kind for a tool id, builds the window's state with the
 * sub-states of that kind, starts the first load and registers the state with the host under a new
 * window id. The sub-states must be in place before the load starts, because the load functions
 * choose their path by them. The state moves into the host's map last, after the load has written
 * its labels into it. Trim and bleep windows take a separate path built around a media timeline.
 */
#include "desktop/editor/editor_open.h"

#include <algorithm>
#include <cctype>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/editor/media/media_source.h"
#include "desktop/editor/media/video_frames.h"

namespace quorvanta::desktop::editor {
namespace {

bool is_video_id(std::string_view id) { return id == "mov" || id == "mp4" || id == "mkv"; }

}  // namespace

ui::WindowSettings editor_window_settings() {
  ui::WindowSettings settings;
  settings.width = kEditorWidth;
  settings.height = kEditorHeight;
  settings.min_size = std::pair{kEditorMinWidth, kEditorMinHeight};
  // The host walks the editor's own focus order on Tab.
  settings.program_handles_tab = true;
  return settings;
}

// An id that is not listed opens the generic editor, so a new tool with its own editor needs a
// line here.
EditorOpenKind editor_kind_for_tool(std::string_view id) {
  if (id == "tool.image.annotate") return EditorOpenKind::Annotate;
  if (id == "tool.image.add_background") return EditorOpenKind::AddBackground;
  if (id == "tool.image.palette") return EditorOpenKind::ColorPalette;
  if (id == "tool.image.clean_for_sharing") return EditorOpenKind::CleanForSharing;
  if (id == "tool.image.redact") return EditorOpenKind::ImageRedaction;
  if (id == "tool.video.redact") return EditorOpenKind::VideoRedaction;
  if (id == "tool.image.vectorize") return EditorOpenKind::Vectorize;
  return EditorOpenKind::Generic;
}

// A registered input is judged by the format in its record, a path by its file extension alone;
// the file is not opened. Whatever cannot be determined counts as not a video.
bool editor_input_is_video(const EditorInput& input, const inputs::InputRegistryHandle& registry) {
  if (const auto* id = std::get_if<std::uint64_t>(&input)) {
    if (!registry) return false;
    bool video = false;
    registry->with_table([&](const core::PinnedInputs& table) {
      // The record may have no format, so that is tested before its id is read.
      if (auto record = inputs::input_entry_for_id(table, *id)) video = record->format && is_video_id(record->format->as_str());
    });
    return video;
  }
  const std::filesystem::path name = std::get<std::filesystem::path>(input).filename();
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == "..") return false;
  const std::size_t dot = text.rfind('.');
  // The last dot counts, and a leading dot starts a hidden name, not an extension: "clip.old.MOV"
  // gives "MOV", while ".mov" gives none.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = text.substr(dot + 1);
  if (!core::is_valid_utf8(extension)) return false;
  // The bytes pass through `unsigned char` because `std::tolower` is undefined for negative
  // values, which non-ASCII bytes can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto format = core::canonical_format_id(extension);
  return format && is_video_id(format->as_str());
}

EditorTask open_editor(EditorHost& host, std::vector<EditorInput> inputs, EditorPlanContext plan,
                       std::optional<EditorOrigin> origin, EditorOpenKind kind) {
  if (inputs.empty()) return EditorTask::none();
  const ui::WindowId window = ui::WindowId::unique();
  EditorTask task = EditorTask::open_window(window, editor_window_settings(), nullptr);

  bool video = kind == EditorOpenKind::VideoRedaction;
  // Only the first input decides for the whole window. It must be looked at before the inputs are
  // moved into the state below.
  if (kind == EditorOpenKind::Generic) video = editor_input_is_video(inputs.front(), host.inputs);

  EditorState state = editor_state_new(std::move(inputs), std::move(plan), origin);
  if (video) state.video_crop = VideoCropState{};
  switch (kind) {
    case EditorOpenKind::Generic: break;
    case EditorOpenKind::ImageRedaction: state.redact = RedactState{}; break;
    case EditorOpenKind::CleanForSharing: state.redact = redact_state_new(true); break;
    // A video redaction window holds three states: `video_crop` from above for the frames, plus
    // these two. The name check relies on `video_redact` to choose "redacted" over "cropped".
    case EditorOpenKind::VideoRedaction:
      state.redact = RedactState{};
      state.video_redact = VideoRedactState{};
      break;
    case EditorOpenKind::Vectorize: state.vectorize = vectorize_state_new(); break;
    case EditorOpenKind::Annotate:
      // Without engines the annotation starts from its plain default state.
      state.annotate = host.engines ? annotate_state_new(*host.engines) : AnnotateState{};
      break;
    case EditorOpenKind::AddBackground: state.backdrop = editor_initial_plain_state(); break;
    case EditorOpenKind::ColorPalette: state.colors = ColorsState{}; break;
  }

  switch (kind) {
    case EditorOpenKind::Generic:
      // Only one of these two calls loads anything: for a video the first returns an empty task,
      // and for other inputs the second is skipped.
      task.append(editor_start_preview_task(state, window, host.inputs, host.seams));
      if (state.video_crop) task.append(video_frames_start_load(state, window, host));
      break;
    case EditorOpenKind::VideoRedaction:
      task.append(video_frames_start_load(state, window, host));
      break;
    default:
      task.append(editor_request_preview(state, window, host.inputs, host.seams));
      break;
  }
  // Runs after the load calls, which change the state through a reference; from here on the map
  // owns it and the local is moved from.
  host.editors.insert_or_assign(window, std::move(state));
  host.last_opened = window;
  return task;
}

// Gives 0 for video, 1 for audio and 2 for an id that is no timeline tool. Audio trim and bleep
// share 1, so the caller has to tell them apart itself.
int timeline_tool_kind(std::string_view id) {
  if (id == "tool.video.trim") return 0;
  if (id == "tool.audio.trim" || id == "tool.audio.bleep") return 1;
  return 2;
}

EditorTask open_timeline_editor(EditorHost& host, std::vector<EditorInput> inputs, EditorPlanContext plan,
                                std::optional<EditorOrigin> origin, bool audio, bool bleep) {
  if (inputs.empty()) return EditorTask::none();
  const ui::WindowId window = ui::WindowId::unique();
  ui::WindowSettings settings;
  settings.width = 1120;
  settings.height = 700;
  settings.min_size = std::pair{720, 560};
  settings.program_handles_tab = true;
  EditorTask task = EditorTask::open_window(window, settings, nullptr);
  EditorState state = editor_state_new(std::move(inputs), std::move(plan), origin);
  // Set for bleep windows too, since bleep works on top of the timeline, and needed before the
  // media load starts. The audio flag survives a change of input.
  state.trim = media_timeline_new(audio);
  if (bleep) state.bleep = BleepState{};
  task.append(timeline_start_media_load(state, window, host));
  host.editors.insert_or_assign(window, std::move(state));
  host.last_opened = window;
  return task;
}

}  // namespace quorvanta::desktop::editor
