// The trim editor's window: the title, the frame at the playhead (video),
// the frame-step buttons, the timeline with its filmstrip, the Start and
// End fields with Reset and the save control, the summary of what is kept,
// the silence option (audio) and the hint line. It only reads the state;
// every control sends a timeline message or a host message. Interface
// thread.
#pragma once

#include "desktop/editor/editor_host.h"

namespace quorvanta::desktop::editor {

// Widget ids of the view's parts.
inline constexpr std::string_view kTrimSaveId = "trim-save";
inline constexpr std::string_view kTrimResetId = "trim-reset";
inline constexpr std::string_view kTrimSummaryId = "trim-summary";
inline constexpr std::string_view kTrimHintId = "trim-hint";
inline constexpr std::string_view kTrimLoadPanelId = "trim-load-panel";
inline constexpr std::string_view kTrimControlsId = "trim-controls";
inline constexpr std::string_view kTrimStepBackId = "trim-step-back";
inline constexpr std::string_view kTrimStepForwardId = "trim-step-forward";
inline constexpr std::string_view kTrimSilenceId = "trim-silence";
inline constexpr std::string_view kTrimTimelineCanvasId = "trim-timeline-canvas";

// At this window width and wider the summary sits in the controls row.
inline constexpr int kTrimWideLayout = 1060;

EditorElement trim_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size);

EditorElement trim_time_field(const EditorState& state, const look::Theme& theme, bool is_start);
EditorElement trim_load_panel(const EditorState& state, const look::Theme& theme);

// A 30 × 30 icon button with a tooltip sending StepBy of `step` seconds
// (nothing when not enabled).
EditorElement trim_frame_step_button(const look::Theme& theme, std::size_t icon, std::string tooltip, std::string id,
                                     double step, bool enabled);
// "Previous frame" and "Next frame" by one frame step of the window's
// timeline, enabled while the controls can edit (the trim and bleep views).
EditorElement trim_frame_step_row(const EditorState& state, const look::Theme& theme, std::string_view back_id,
                                  std::string_view forward_id);

// The primary save button sending Save (disabled unless `ready`), or while
// a save runs an 18 px spinner with `saving_text`.
EditorElement trim_save_control(const EditorState& state, const look::Theme& theme, std::string_view id,
                                std::string_view text, std::string_view saving_text, bool ready);

// Whether the controls can edit: media loaded, no save, no failure text.
bool trim_can_edit(const EditorState& state);

}  // namespace quorvanta::desktop::editor
