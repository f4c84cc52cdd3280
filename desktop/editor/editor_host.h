// What the editor host reaches of the application (the editor map, the
// input registry, the engines, job tracking and the job runtime) and of the
// individual editors. Each editor is reached through its own small set of
// functions (its parameter builders, checkers and view); an editor that has
// not landed leaves them empty, which the host reads as "not handled" and
// shows its placeholder for. Interface thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/engine/engine_registry.h"
#include "core/pool/job_state.h"
#include "desktop/jobs/submission.h"
#include "desktop/editor/editor_message.h"
#include "desktop/editor/editor_state.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/look/palette.h"
#include "desktop/ui/element.h"
#include "desktop/ui/task.h"

namespace quorvanta::desktop::editor {

using EditorTask = ui::Task<Message>;
using EditorElement = ui::Element<Message>;
using ParamsOrText = std::expected<core::ParamMap, std::string>;

// One editor's view: the whole state, the theme and the window's size.
using EditorViewFn = std::function<EditorElement(const EditorState&, const look::Theme&, ui::WindowSize)>;

struct EditorHost;

// One entry of an editor's keyboard focus order: a widget id and what Enter
// sends while it has the focus.
struct FocusRecord {
  std::string id;
  std::shared_ptr<const Message> action;
};

// An editor's update offered a message: its task when it handled it.
using EditorOffer = std::function<std::optional<EditorTask>(EditorHost&, ui::WindowId, const Message&)>;

struct EditorSeams {
  // The editors' updates, in the host's routing order.
  EditorOffer recipe_update, colors_update, backdrop_update, metadata_update, crop_frame_tasks, video_redact_update,
      crop_update, bleep_update, trim_update, vectorize_update, annotate_update, redact_update;
  // The vectorize editor's steps after the host's own handling of a
  // message (a loaded preview, a changed view).
  EditorOffer vectorize_after_host;
  // The crop editor's focus order; the host's own (canvas, Width, Height)
  // until it lands.
  std::function<std::vector<FocusRecord>(const EditorState&)> crop_focus_order;
  // The redaction editor's keyboard: the Tab walk of its focus order, the
  // action of its focused control, and its key translation.
  std::function<EditorTask(EditorState&, bool)> redact_focus_step;
  std::function<std::optional<Message>(const EditorState&)> redact_focused_action;
  std::function<std::optional<Message>(const ui::Key&, std::uint32_t, const redact::RedactState&)> redact_key_message;
  // An editor's own steps after the host moved the window to a new input.
  std::function<void(EditorState&)> reset_tool_states;

  // Parameter builders and checkers of the editors.
  std::function<ParamsOrText(const BleepState&, const MediaTimeline&)> check_bleeps;
  std::function<ParamsOrText(const EditorState&)> video_redact_check_boxes;
  std::function<core::ParamMap(const EditorState&)> annotate_params;
  std::function<core::ParamMap(const RedactState&)> redact_params;
  std::function<core::ParamMap(const EditorState&)> backdrop_params;
  std::function<core::ParamMap(const VectorizeState&)> vectorize_params;
  // The video crop fitted to what the video's encoder needs.
  std::function<CropRect(const CropRect&, std::uint32_t, std::uint32_t, const VideoCropState&)> video_crop_even_rect;
  // The video redaction editor's part in frame changes: ending a pending box
  // gesture before a seek (its undo step recorded), and following a newly
  // shown frame with its preview.
  std::function<void(EditorState&)> video_redact_finish_edit;
  std::function<EditorTask(EditorState&, ui::WindowId)> video_redact_frame_shown;
  // The vectorize editor's opener, which also reads HEIC.
  jobs::VectorPreviewOpener open_vector_preview;

  // The views of the editors, by sub-state.
  EditorViewFn recipe_view, colors_view, backdrop_view, annotate_view, metadata_view, video_redact_view,
      bleep_view, trim_view, vectorize_view, redact_view, crop_view;
};

// The seams of the editors built so far.
const EditorSeams& default_editor_seams();

struct EditorHost {
  std::map<ui::WindowId, EditorState>& editors;
  inputs::InputRegistryHandle inputs;
  std::shared_ptr<const core::EngineRegistry> engines;
  // Hands a save's submitted jobs to the application's job list.
  std::function<void(const jobs::PlanSubmitted&, const std::optional<EditorOrigin>&)> track_jobs;
  std::shared_ptr<jobs::JobRuntimeShared> runtime;
  const EditorSeams& seams = default_editor_seams();
  // The window the last open_editor call opened.
  std::optional<ui::WindowId> last_opened = std::nullopt;
  // A job's end as the application already recorded it (an end that came
  // before its submission's answer); none while it runs or when unknown.
  std::function<std::optional<core::JobState>(std::uint64_t)> finished_job_state = {};
};

}  // namespace quorvanta::desktop::editor
