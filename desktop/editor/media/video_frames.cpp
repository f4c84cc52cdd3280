/*
 * Runs the frame display of the video crop and video redaction windows: loading the source,
 * seeking, and showing the frame at the chosen time. A loaded source or a seek sets a time and a
 * deadline; a timer then ticks, and the tick that finds the deadline passed starts the task that
 * reads the frame. Seeks in quick succession therefore push the deadline on and end in one read.
 * Answers come back as messages through `video_frame_update`, which drops those whose source
 * generation or request number is no longer current. The shared frame state is `video_crop`, which
 * redaction windows use as well.
 */
#include "desktop/editor/media/video_frames.h"

#include <cmath>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "desktop/background/background_task.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/jobs/small_tasks.h"

namespace quorvanta::desktop::editor {
namespace {

using background::TaskResult;

// One axis of the even snap: the position, then the side.
std::pair<double, double> even_axis(double position, double side, std::uint32_t frame) {
  // Works on one axis at a time. With a frame of 1081, a side of 301 and a position of 901, the
  // largest side is 1080, the side snaps to 300 and the position to 900; the room left is 780, so
  // the result is 780 and 300, which ends inside the frame.
  const double even_frame = static_cast<double>(frame - frame % 2);
  const double max_side = std::max(even_frame, 2.0);
  // The smallest side is 16, or the whole even frame if that is smaller: a frame of 10 gives a
  // side of 10 whatever was asked. The floor of 2 above keeps the side from becoming zero for a
  // frame of 0 or 1.
  const double min_side = std::min(max_side, 16.0);
  const double snapped = std::isfinite(side) ? 2 * std::floor(side / 2) : min_side;
  const double out_side = std::min(max_side, std::max(min_side, snapped));
  // The room is rounded down to an even number too, so limiting the start by it cannot bring back
  // an odd position.
  const double room = 2 * std::floor(std::max(static_cast<double>(frame) - out_side, 0.0) / 2);
  const double start = std::isfinite(position) ? std::max(0.0, 2 * std::floor(position / 2)) : 0.0;
  return {std::min(room, start), out_side};
}

// Replaces the newest request by a fresh one due 60 ms from now; the
// replaced request's task sees its flag set.
void schedule_frame(VideoCropState& frames, FrameTime now) {
  // The old flag must be set before it is replaced, as the running task holds a copy of that flag
  // and not of the new one. The raised number also rejects an answer that was already on its way
  // when the flag was set.
  core::request_cancel(frames.cancel);
  frames.cancel = core::new_cancel_flag();
  ++frames.frame_generation;
  frames.frame_request_pending = true;
  frames.frame_deadline = now + kFrameBurstWait;
}

EditorTask frame_task(const VideoCropState& frames, const EditorState& state) {
  // Needs `media_info` to be set; the tick handler tests it before calling. The time, flag and
  // numbers are copied now, so a later seek does not alter a read under way.
  const jobs::MediaSourceInfo& media = *frames.media_info;
  const std::filesystem::path path = media.path();
  const core::CancelFlag cancel = frames.cancel;
  const jobs::MediaHandle handle = media.handle;
  const double seconds = frames.frame_time;
  const std::uint64_t generation = state.source_generation;
  const std::uint64_t request = frames.frame_generation;
  using Frame = std::pair<std::shared_ptr<const jobs::MediaFrameResult>, std::shared_ptr<const core::PreviewImage>>;
  return background::run_background_task<Frame, Message>(
      "load video frame",
      [=]() -> TaskResult<Frame> {
        jobs::MediaFrameResult read = jobs::video_frame_task(handle, path, cancel, seconds);
        std::shared_ptr<core::PreviewImage> picture;
        if (read) {
          // The pixels are moved into the picture inside the task, which spares the interface
          // thread a copy. The result then carries the frame's size with empty `rgba`, so whoever
          // shows it must use the picture.
          picture = std::make_shared<core::PreviewImage>();
          picture->rgba = std::move(read->rgba);
          picture->width = picture->source_width = read->width;
          picture->height = picture->source_height = read->height;
          read->rgba.clear();
        }
        return Frame{std::make_shared<const jobs::MediaFrameResult>(std::move(read)), std::move(picture)};
      },
      [generation, request](TaskResult<Frame> r) -> Message {
        // A failure of the task itself becomes a failed frame result with no picture, the same
        // form as a failed read.
        Frame frame = r ? std::move(*r) : Frame{std::make_shared<const jobs::MediaFrameResult>(std::unexpected(r.error())), nullptr};
        return video_frame_message({VideoFrameLoaded{std::move(frame.first), generation, request, std::move(frame.second)}});
      });
}

VideoSourceAnswer video_answer() {
  return [](VideoSourceLoaded loaded) { return video_frame_message({std::move(loaded)}); };
}
CropSourceAnswer crop_answer() {
  return [](CropSourceLoaded loaded) { return video_frame_message({std::move(loaded)}); };
}

// Shows a frame: the first keeps the whole frame, later ones keep the
// user's rectangle, snapped to even pixels either way.
EditorTask apply_frame(EditorState& state, ui::WindowId window, const EditorHost& host, const jobs::MediaFrame& frame,
                       std::shared_ptr<const core::PreviewImage> image) {
  VideoCropState& frames = *state.video_crop;
  const jobs::MediaSourceInfo& media = *frames.media_info;
  EditorPicture picture{{}, frame.width, frame.height, media.display_name(), media.path(), media.format().value_or("png")};
  // Empty size texts mean that no picture has been installed yet. The rectangle is saved at this
  // point because `editor_apply_picture` resets it to the whole frame.
  const bool first = state.width_text.empty();
  const CropRect kept = state.crop_rect;
  // With a ready image the frame's own `rgba` has been emptied by the task, so it is read only
  // when there is no image.
  if (image) {
    editor_apply_picture(state, std::move(image), std::move(picture));
  } else {
    picture.rgba = frame.rgba;
    editor_apply_picture(state, std::move(picture));
  }
  // The copy is made from the pinned input, not from the frame.
  state.preview->record = media.record;
  if (!first) state.crop_rect = kept;
  const ImageSize size = editor_image_size(state);
  // Snapping comes after the rectangle is restored, so a first frame and a kept rectangle both end
  // on even values; the clamp then brings the rest of the state in line with it.
  state.crop_rect = video_crop_even_rect(state.crop_rect, size.width, size.height);
  crop_clamp_to_image(state);
  state.status_text.reset();
  frames.frame_loaded = true;
  if (state.video_redact && host.seams.video_redact_frame_shown) {
    return host.seams.video_redact_frame_shown(state, window);
  }
  return EditorTask::none();
}

}  // namespace

// The payload sits behind a shared pointer to const, so copies of the message share one frame or
// source result.
Message video_frame_message(VideoFrameMessage message) {
  return msg::CropFrame{CropFrameMessage{std::make_shared<const VideoFrameMessage>(std::move(message))}};
}

std::string video_min_size_text(std::uint32_t n) {
  return fmt::format("The video needs a valid duration and a frame of at least {} \u00d7 {} px.", n, n);
}

VideoCropState video_frame_state_new() { return VideoCropState{}; }

double video_frame_step_size(const VideoCropState& frames) {
  if (frames.media_info && frames.media_info->has_video()) {
    // At 25 frames a second the step is 0.04 s. A missing, zero, negative or non-finite rate falls
    // through to 0.1 s, so callers can divide by the step.
    if (const auto rate = frames.media_info->frame_rate(); rate && std::isfinite(*rate) && *rate > 0) return 1.0 / *rate;
  }
  return 0.1;
}

std::optional<std::string> video_apply_source(EditorState& state, jobs::MediaSourceInfo info, FrameTime now) {
  state.source_name = info.display_name();
  if (!state.video_crop) state.video_crop = video_frame_state_new();
  // A redaction window accepts frames from 2 px a side, a crop window from 16 px, which matches
  // the smallest side the even snap gives in larger frames.
  return video_frame_apply_info(*state.video_crop, std::move(info), now, state.video_redact ? 2 : 16);
}

// Returns the failure text, or nothing on success. All checks come before the first write, so a
// rejected source leaves the frame state as it was.
std::optional<std::string> video_frame_apply_info(VideoCropState& frames, jobs::MediaSourceInfo info, FrameTime now,
                                                  std::uint32_t min_side) {
  if (!info.has_video()) return std::string(kNoVideoTrackText);
  const double duration = info.duration();
  if (info.width() < min_side || info.height() < min_side || !std::isfinite(duration) || duration <= 0) {
    return video_min_size_text(min_side);
  }
  frames.frame_width = info.width();
  frames.frame_height = info.height();
  frames.format = info.format().value_or("");
  frames.duration = duration;
  frames.frame_rate = info.frame_rate();
  frames.media_info = std::move(info);
  // The step is read from `media_info`, so this must follow the assignment above.
  const double step = video_frame_step_size(frames);
  // The first frame shown lies a tenth of the way in. At 25 frames a second, 8 s of video gives
  // 0.8 s, while 0.3 s gives 0.03 s, less than one step, and so starts at 0.
  frames.frame_time = duration * 0.1 < step ? 0.0 : duration * 0.1;
  schedule_frame(frames, now);
  return std::nullopt;
}

void video_frame_seek(VideoCropState& frames, FrameTime now, double seconds) {
  if (!std::isfinite(seconds) || !frames.media_info) return;
  const double step = video_frame_step_size(frames);
  const double duration = frames.media_info->duration();
  // The last step that begins before the end. For 1 s at 4 frames a second the step is 0.25 and
  // the last is 0.75, so a seek to 0.6 rounds to step 2 and gives 0.5, and a seek to 5 is held at
  // 0.75.
  const double last = std::max(std::ceil(duration / step) - 1, 0.0) * step;
  // Also keeps the time a microsecond short of the end, in case rounding puts the last step on it.
  const double limit = std::min(last, std::max(duration - 0.000001, 0.0));
  const double k = std::round(seconds / step);
  frames.frame_time = std::min(limit, std::max(0.0, k * step));
  schedule_frame(frames, now);
}

void video_frame_step(VideoCropState& frames, FrameTime now, double delta) {
  const double step = video_frame_step_size(frames);
  // Puts the current time on the step grid before adding `delta`, which is in seconds. The small
  // addition makes a quotient such as 2.9999999999 count as 3; without it the floor would lose a
  // whole step.
  const double base = std::floor(frames.frame_time / step + 0.000000001) * step;
  video_frame_seek(frames, now, base + delta);
}

EditorTask video_frame_arm_timer(EditorState& state, ui::WindowId window) {
  (void)window;
  if (!state.video_crop) return EditorTask::none();
  VideoCropState& frames = *state.video_crop;
  // At most one timer runs for a frame state. A seek made while it runs moves just the deadline,
  // and the tick arms the timer again for the time that is left.
  if (frames.timer_armed || !frames.frame_deadline) return EditorTask::none();
  frames.timer_armed = true;
  const FrameTime until = *frames.frame_deadline;
  const std::uint64_t generation = state.source_generation;
  // The answer ignores the task's result, so a tick arrives after a failure too and `timer_armed`
  // gets cleared.
  return background::run_background_task<bool, Message>(
      "video frame timer",
      [until]() -> TaskResult<bool> {
        jobs::delay_until_task(until);
        return true;
      },
      [generation](TaskResult<bool>) { return video_frame_message({VideoFrameTick{generation}}); });
}

EditorTask video_request_output_name(EditorState& state, ui::WindowId window) {
  (void)window;
  if (!state.video_crop || !state.video_crop->media_info) return EditorTask::none();
  const jobs::MediaSourceInfo& media = *state.video_crop->media_info;
  auto format = media.format();
  // Without a known format there is no extension to build a name from, so the label stays as it
  // is.
  if (!format) return EditorTask::none();
  NameCheckRequest request;
  request.source = media.path();
  request.extension = std::move(*format);
  request.suffix = state.video_redact ? "redacted" : "cropped";
  request.generation = state.source_generation;
  // A new number for each check lets the receiver tell the latest one from those before it.
  request.request = ++state.save_request_count;
  request.settings = jobs::OutputNameSettings{state.plan.output_folder, state.plan.collision_style};
  state.output_name_label = std::string(jobs::kCheckingOutputName);
  return name_check_task(std::move(request));
}

CropRect video_crop_even_rect(const CropRect& rect, std::uint32_t frame_width, std::uint32_t frame_height) {
  const auto [x, width] = even_axis(rect.x, rect.width, frame_width);
  const auto [y, height] = even_axis(rect.y, rect.height, frame_height);
  return CropRect{x, y, width, height};
}

EditorTask video_frames_start_load(EditorState& state, ui::WindowId window, const EditorHost& host) {
  // A new input starts from a fresh frame state; the old one's frame task
  // sees its flag set.
  if (state.video_crop) {
    core::request_cancel(state.video_crop->cancel);
    state.video_crop = video_frame_state_new();
  }
  if (state.video_redact) {
    // Redaction sets up a frame state even if there was none, because the answers are ignored
    // without one. A crop window leaves that to the load, which knows whether the input is a
    // video.
    state.video_crop = video_frame_state_new();
    return video_start_source_load(state, window, host, video_answer());
  }
  return crop_start_source_load(state, window, host, video_answer(), crop_answer());
}

EditorTask video_frame_update(EditorHost& host, ui::WindowId window, const VideoFrameMessage& message, FrameTime now) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end()) return EditorTask::none();
  EditorState& s = it->second;

  // Handled before the test for `video_crop`, since a window opened on a path has no frame state
  // until its input is registered.
  if (const auto* loaded = std::get_if<CropSourceLoaded>(&message.value)) {
    if (loaded->generation != s.source_generation || s.saving) return EditorTask::none();
    if (!loaded->result) {
      s.status_text = loaded->result.error();
      return EditorTask::none();
    }
    if (s.current_index >= s.inputs.size()) return EditorTask::none();
    // With the path replaced by its id, the call below takes the registered branch and cannot ask
    // for another registration.
    s.inputs[s.current_index] = EditorInput(*loaded->result);
    return crop_start_source_load(s, window, host, video_answer(), crop_answer());
  }
  if (!s.video_crop) return EditorTask::none();
  if (s.saving) {
    // A tick during a save still ends its timer, so the next seek arms one.
    if (std::holds_alternative<VideoFrameTick>(message.value)) s.video_crop->timer_armed = false;
    return EditorTask::none();
  }
  VideoCropState& frames = *s.video_crop;

  return std::visit(
      [&](const auto& m) -> EditorTask {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, VideoSourceLoaded>) {
          if (m.generation != s.source_generation || !m.result) return EditorTask::none();
          if (!*m.result) {
            s.status_text = m.result->error();
            return EditorTask::none();
          }
          // On success this has also set the deadline of the first frame, which is why the timer
          // can be armed right after the name check is requested.
          if (auto failure = video_apply_source(s, **m.result, now)) {
            s.status_text = std::move(*failure);
            return EditorTask::none();
          }
          EditorTask task = video_request_output_name(s, window);
          task.append(video_frame_arm_timer(s, window));
          return task;
        } else if constexpr (std::is_same_v<T, VideoFrameLoaded>) {
          // An answer counts only for the current source and the newest request. If a second seek
          // comes while frame 1 is being read, the number is already 2 and the answer to 1 is
          // dropped; `frame_request_pending` stays set for the one to come.
          if (m.generation != s.source_generation || m.request != frames.frame_generation ||
              frames.cancel->load() == core::CancelState::Requested || !m.result) {
            return EditorTask::none();
          }
          frames.frame_request_pending = false;
          if (!*m.result) {
            // The old picture is removed along with the error, so the window does not show a frame
            // that belongs to another time.
            s.preview.reset();
            s.frame_image.reset();
            s.status_text = m.result->error();
            return EditorTask::none();
          }
          if (!frames.media_info || !frames.media_info->has_video()) return EditorTask::none();
          return apply_frame(s, window, host, **m.result, m.picture);
        } else if constexpr (std::is_same_v<T, VideoFrameTick>) {
          if (m.generation != s.source_generation) return EditorTask::none();
          frames.timer_armed = false;
          // A tick can come early when a seek moved the deadline: with a timer set for 60 ms and a
          // seek at 30 ms, the deadline is 90 ms, so the tick arms the timer again. Once it has
          // passed, the deadline is cleared so that it starts one read.
          if (frames.frame_deadline && now >= *frames.frame_deadline) {
            frames.frame_deadline.reset();
            if (frames.media_info) return frame_task(frames, s);
            return EditorTask::none();
          }
          return video_frame_arm_timer(s, window);
        } else if constexpr (std::is_same_v<T, SeekFrame> || std::is_same_v<T, StepFrame>) {
          // An edit in progress is finished before the time changes. The hook is handed the whole
          // state, so `video_crop` is tested again and read afresh from `s` afterwards.
          if (s.video_redact && host.seams.video_redact_finish_edit) host.seams.video_redact_finish_edit(s);
          if (!s.video_crop) return EditorTask::none();
          if constexpr (std::is_same_v<T, SeekFrame>) {
            video_frame_seek(*s.video_crop, now, m.seconds);
          } else {
            video_frame_step(*s.video_crop, now, m.seconds);
          }
          s.status_text.reset();
          return video_frame_arm_timer(s, window);
        } else {
          return EditorTask::none();
        }
      },
      message.value);
}

// Takes the time from the clock; the overload above gets it as an argument, which leaves its
// result independent of the clock.
EditorTask video_frame_update(EditorHost& host, ui::WindowId window, const VideoFrameMessage& message) {
  return video_frame_update(host, window, message, FrameClock::now());
}

// No value means the message is not a frame message and can be offered elsewhere; an empty task
// means it was one and nothing is left to do.
std::optional<EditorTask> video_frame_offer(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto* frame = std::get_if<msg::CropFrame>(&message.value);
  if (!frame) return std::nullopt;
  if (!frame->message.value) return EditorTask::none();
  return video_frame_update(host, window, *frame->message.value);
}

}  // namespace quorvanta::desktop::editor
