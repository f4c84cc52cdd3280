// The frame source of the video crop and video redaction windows: loading
// the video, choosing the first frame, snapping asked times to the frame
// grid, folding a burst of seeks into one frame extraction 60 ms after the
// last one, recognising late answers, and what a loaded frame changes in
// the window. Interface thread; the tasks get copies, the video's shared
// handle and a second reference to the request's cancel flag.
//
// The window's frame state is its `VideoCropState`: `cancel` is the flag of
// the newest frame request, `frame_generation` its number and
// `frame_request_pending` whether its frame is still awaited.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "desktop/editor/editor_host.h"
#include "desktop/editor/media/media_source.h"
#include "desktop/jobs/media_tasks.h"

namespace quorvanta::desktop::editor {

using FrameClock = std::chrono::steady_clock;
using FrameTime = FrameClock::time_point;

// How long a seek waits for the next one before its frame is extracted.
inline constexpr std::chrono::milliseconds kFrameBurstWait{60};

// A frame read at a time, or its failure text; for request `request` of
// source generation `generation`. The frame task hands the pixels over in
// `picture` (the frame in `result` keeps its size and no pixels), so the
// interface thread shows them without copying 8 MB; an answer without
// `picture` has its frame's pixels copied.
struct VideoFrameLoaded {
  std::shared_ptr<const jobs::MediaFrameResult> result;
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  std::shared_ptr<const core::PreviewImage> picture;
  bool operator==(const VideoFrameLoaded&) const = default;
};
// The deadline timer's answer.
struct VideoFrameTick {
  std::uint64_t generation = 0;
  bool operator==(const VideoFrameTick&) const = default;
};
// The frame slider: go to this time in seconds.
struct SeekFrame {
  double seconds = 0;
  bool operator==(const SeekFrame&) const = default;
};
// The frame buttons and arrow keys: move by these signed seconds.
struct StepFrame {
  double seconds = 0;
  bool operator==(const StepFrame&) const = default;
};

// The messages of a video window's frame source, carried by msg::CropFrame.
struct VideoFrameMessage {
  std::variant<CropSourceLoaded, VideoSourceLoaded, VideoFrameLoaded, VideoFrameTick, SeekFrame, StepFrame> value;
  bool operator==(const VideoFrameMessage&) const = default;
};

// Wraps a frame-source message into the window's editor message.
Message video_frame_message(VideoFrameMessage message);

// The minimum-size sentence of a video editor, for a side of n px.
std::string video_min_size_text(std::uint32_t n);
inline constexpr std::string_view kNoVideoTrackText = "This file has no video track.";

// A frame state with nothing loaded and a fresh cancel flag.
VideoCropState video_frame_state_new();

// The frame step: one frame when the loaded video has a finite, positive
// rate, otherwise 0.1 s.
double video_frame_step_size(const VideoCropState& frames);

// Stores a loaded video: its name, then the checks and the first frame of
// `video_frame_apply_info` with a minimum side of 16 px in a crop window
// and 2 px in a video redaction window. The failure text, if any.
std::optional<std::string> video_apply_source(EditorState& state, jobs::MediaSourceInfo info, FrameTime now);
// Refuses a video without a picture track, one narrower or lower than
// `min_side`, or one without a finite positive duration; otherwise keeps it
// and schedules its first frame at a tenth of the duration (0 when that is
// under one frame).
std::optional<std::string> video_frame_apply_info(VideoCropState& frames, jobs::MediaSourceInfo info, FrameTime now,
                                                  std::uint32_t min_side);

// Schedules the frame nearest `seconds` on the frame grid, inside the video.
void video_frame_seek(VideoCropState& frames, FrameTime now, double seconds);
// Schedules the frame `delta` seconds from the frame shown.
void video_frame_step(VideoCropState& frames, FrameTime now, double delta);

// The deadline timer, when a request waits and no timer runs; answers
// VideoFrameTick with the window's source generation.
EditorTask video_frame_arm_timer(EditorState& state, ui::WindowId window);

// The output-name check of a video window, once the video is loaded and
// its format known.
EditorTask video_request_output_name(EditorState& state, ui::WindowId window);

// The rectangle on even pixels inside a W × H frame: each side at least
// min(16, the even frame side) and at most the even frame side.
CropRect video_crop_even_rect(const CropRect& rect, std::uint32_t frame_width, std::uint32_t frame_height);

// The first load of a video window: the crop window's picture-or-video
// choice, its answers coming back as frame-source messages.
EditorTask video_frames_start_load(EditorState& state, ui::WindowId window, const EditorHost& host);

// Applies one frame-source message to window `window`; `now` is the
// monotonic time the message is handled at.
EditorTask video_frame_update(EditorHost& host, ui::WindowId window, const VideoFrameMessage& message, FrameTime now);
EditorTask video_frame_update(EditorHost& host, ui::WindowId window, const VideoFrameMessage& message);

// The host's seam: handles msg::CropFrame, nothing else.
std::optional<EditorTask> video_frame_offer(EditorHost& host, ui::WindowId window, const Message& message);

}  // namespace quorvanta::desktop::editor
