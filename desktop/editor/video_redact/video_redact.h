// The video redaction editor: boxes drawn over a video's frames, each
// hiding its area for the whole video or for a time range snapped to the
// frame grid, in one style for all (Solid in a colour, or Blur with a
// strength). The boxes, selection, style, colour and history are the
// redaction model's (redact.h); this module adds the time rules, the save
// check with its texts and the parameter map, the ending of a canvas
// gesture that a frame change or an inspector control interrupts, the
// editor's part of the host's update, and its keyboard focus order.
// Interface thread; everything here reads or changes the editor state only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/editor/editor_host.h"
#include "desktop/editor/redaction/video_box_times.h"

namespace quorvanta::desktop::editor::video_redact {

inline constexpr std::size_t kMaxBoxes = 50;
inline constexpr double kDefaultStrength = 20;

inline constexpr std::string_view kWaitText = "Wait for the video preview";
inline constexpr std::string_view kDrawText = "Draw a box over what you want to hide.";
inline constexpr std::string_view kTooManyText = "Up to 50 boxes per video.";
inline constexpr std::string_view kBoxText = "Keep every box inside the video frame and at least 2 \u00d7 2 px.";
inline constexpr std::string_view kSpanText =
    "Keep every box\u2019s time range inside the video and at least one frame long.";
inline constexpr std::string_view kStyleText = "Choose Solid or Blur with strength from 0 to 100.";

// ---- the save check and the time rules ----

// The first reason the boxes cannot be saved yet, or the parameters of
// tool.video.redact ("regions", "mode", "color", "blur").
ParamsOrText video_redact_check_boxes(const EditorState& state);

// One end of a range (start, end) moved to `t` on the frame grid of step
// `frame` in a video of `duration` seconds, at least one frame long; none
// when `t` is not finite or the duration is not positive.
std::optional<std::pair<double, double>> video_redact_snap_time(bool is_start, double t, double start, double end,
                                                                double duration, double frame);
// Moves one end of the selected box's range (the whole video when it has
// none) by those rules, as one undo step.
void video_redact_set_box_time(EditorState& state, bool is_start, double t);
// Rewrites the Start and End texts from the selected box.
void video_redact_sync_time_texts(EditorState& state);
// Ends a canvas gesture in progress and keeps what it did as one undo step;
// when something else changed the boxes meanwhile the gesture is dropped
// without restoring anything.
void video_redact_finish_edit(EditorState& state);

// ---- the update ----

// The editor's part of the host's update: its own messages, the redaction
// messages, Reset and the keys of a video redaction window; every handled
// message ends with the preview render that is due. None: not this
// editor's message.
std::optional<EditorTask> video_redact_update(EditorHost& host, ui::WindowId window, const Message& message);

// The frame slider's and frame buttons' messages.
Message video_redact_seek(double time);
Message video_redact_step(double delta);

// ---- keyboard focus ----

// "video-time-<serial>-true" (Start) or "-false" (End).
std::string video_redact_time_field_id(const EditorState& state, bool is_start);
// The controls Tab walks through, rebuilt from the state, and what Enter
// sends on each.
std::vector<FocusRecord> video_redact_focus_order(const EditorState& state);
// Moves the focus one control on (or back), wrapping around; from nothing,
// or from an id no longer listed, to the first (or last).
EditorTask video_redact_focus_step(EditorState& state, bool backwards);
std::optional<Message> video_redact_focused_action(const EditorState& state);

// A newly shown frame: the canvas draws it and its redacted preview is
// rendered afresh.
EditorTask video_redact_frame_shown(EditorState& state, ui::WindowId window);

// Puts the editor's update, save check and view into the host's seams.
void video_redact_plug_seams(EditorSeams& seams);

}  // namespace quorvanta::desktop::editor::video_redact
