/*
 * Carries out timeline messages for one editor window: takes in the loaded source, starts the
 * filmstrip worker, requests frames and applies edits. The worker pushes into a channel that one
 * background receive at a time waits on; a current ThumbnailLoaded or StripPoll starts the next
 * receive, and TimelineLoaded ends the chain. Frames are requested separately, when a ClockTick
 * finds frame_deadline passed. Results carry the source generation, and frames a request number
 * too, so late answers are dropped.
 */
#include "desktop/editor/timeline/trim_update.h"

#include <algorithm>

#include "desktop/background/background_task.h"
#include "desktop/editor/editor_naming.h"

namespace quorvanta::desktop::editor {
namespace {

using background::TaskResult;
// How long the filmstrip's receiver waits before it asks again, so that no
// task thread stays blocked on a worker that was stopped.
constexpr auto kStripWait = std::chrono::milliseconds(250);

bool stopped(const core::CancelFlag& flag) { return background::timeline_cancelled(flag); }

// Brings the worker's next message in (or a poll when none came in time).
EditorTask strip_receive(const std::shared_ptr<StripChannel>& channel, std::uint64_t generation) {
  // The task holds the channel and a copied generation, not the MediaTimeline, so it does not
  // depend on the editor still existing.
  return background::run_background_task<TimelineMessage, Message>(
      "filmstrip",
      [channel, generation]() -> TaskResult<TimelineMessage> {
        if (auto message = channel->receive(kStripWait)) return std::move(*message);
        return TimelineMessage(timeline::StripPoll{generation});
      },
      [generation](TaskResult<TimelineMessage> r) -> Message {
        if (r) return msg::Trim{std::move(*r)};
        // A failed receive becomes a failed TimelineLoaded, so its error reaches status_text by
        // the same path as the worker's own.
        return msg::Trim{timeline::TimelineLoaded{std::make_shared<const jobs::FilmstripResult>(std::unexpected(r.error())),
                                                  generation}};
      });
}

// The next receive while the worker of this input still runs.
EditorTask strip_continue(MediaTimeline& t, std::uint64_t generation) {
  if (!t.strip_channel || stopped(t.strip_cancel)) return EditorTask::none();
  // Closed alone is not enough: the worker closes the channel right after its last push, so that
  // message may still be waiting.
  if (t.strip_channel->closed_and_empty()) {
    t.strip_channel.reset();
    return EditorTask::none();
  }
  return strip_receive(t.strip_channel, generation);
}

// timeline_media must be set. Everything the task needs is copied here, including the cancel flag
// and request number current at this moment.
EditorTask frame_task(const MediaTimeline& t, ui::WindowId window, std::uint64_t generation) {
  (void)window;
  const jobs::MediaSourceInfo& media = *t.timeline_media;
  // Keeps the request just before the end of the media: with a duration of 10 and the playhead at
  // 10, it asks for 9.999999. Very short media gives 0.
  const double at = std::min(t.playhead, std::max(media.duration() - 0.000001, 0.0));
  const jobs::MediaHandle handle = media.handle;
  const std::filesystem::path path = media.path();
  const core::CancelFlag cancel = t.frame_cancel_flag;
  const std::uint64_t frame = t.frame_generation;
  const std::shared_ptr<background::TimelineGate> gate = t.first_frame_gate;
  return background::run_background_task<jobs::MediaFrame, Message>(
      "trim frame", [=]() -> TaskResult<jobs::MediaFrame> { return jobs::trim_frame_task(handle, path, cancel, at); },
      [generation, frame, gate](TaskResult<jobs::MediaFrame> r) -> Message {
        // Answered (or refused): the strip may start.
        if (gate) gate->open();
        return msg::Trim{timeline::FrameLoaded{std::make_shared<const jobs::MediaFrameResult>(std::move(r)), generation, frame}};
      });
}

std::optional<jobs::ImageHandle> image_of(const jobs::MediaFrame& frame) {
  return jobs::make_image_handle(frame.rgba, frame.width, frame.height);
}

// Time-field edits, steps and resets are left out, so typing in a field does not lose its focus to
// the timeline.
bool is_edit_that_focuses(const TimelineMessage& m) {
  return std::holds_alternative<timeline::SetRangeStart>(m) || std::holds_alternative<timeline::SetRangeEnd>(m) ||
         std::holds_alternative<timeline::MoveRange>(m) || std::holds_alternative<timeline::Seek>(m) ||
         std::holds_alternative<timeline::TimelinePressed>(m);
}

}  // namespace

EditorTask spawn_timeline_worker(EditorState& state, ui::WindowId window) {
  (void)window;
  if (!state.trim || !state.trim->timeline_media) return EditorTask::none();
  MediaTimeline& t = *state.trim;
  const jobs::MediaSourceInfo& media = *t.timeline_media;
  using Request = background::TimelineRequest<jobs::MediaFrame, jobs::WaveformPeaks>;
  Request request;
  request.source = media.path();
  if (media.has_video()) request.frame_size = background::FrameSize{media.width(), media.height()};
  request.no_frames = t.audio_only;
  request.cancel = t.strip_cancel;
  request.generation = state.source_generation;
  // An old gate is dropped first. Only a video shown as video gets a new one, since audio has no
  // first frame to wait for. It must exist before frame_task runs, which copies it and opens it.
  t.first_frame_gate.reset();
  if (!t.audio_only && media.has_video()) {
    t.first_frame_gate = std::make_shared<background::TimelineGate>();
    request.start_after = t.first_frame_gate;
  }
  const jobs::MediaHandle handle = media.handle;
  request.producer = std::make_shared<const Request::Producer>(
      [handle](const std::filesystem::path& path, std::size_t count, const core::CancelFlag& cancel,
               const std::function<void(jobs::MediaFrame)>& sink) {
        return jobs::trim_filmstrip(handle, path, count, cancel, sink);
      });
  // The worker's callback holds only this channel and never touches the editor state. A worker
  // from an earlier source keeps its own channel and cannot push into the new one.
  auto channel = std::make_shared<StripChannel>();
  t.strip_channel = channel;
  const std::uint64_t generation = state.source_generation;
  using WorkerMessage = background::TimelineMessage<jobs::MediaFrame, jobs::WaveformPeaks>;
  // The number of thumbnails to expect; the canvas spreads its tiles over it before they arrive.
  t.thumbnail_target = background::spawn_timeline_worker<jobs::MediaFrame, jobs::WaveformPeaks>(
      std::move(request), [channel](WorkerMessage m) -> bool {
        if (auto* frame = std::get_if<background::TimelineFrame<jobs::MediaFrame>>(&m)) {
          return channel->push(timeline::ThumbnailLoaded{std::make_shared<const jobs::MediaFrame>(std::move(frame->frame)),
                                                         frame->generation});
        }
        auto& done = std::get<background::TimelineFinished<jobs::WaveformPeaks>>(m);
        // The result is pushed before the close, so the receiver can still take it.
        const bool sent = channel->push(timeline::TimelineLoaded{
            std::make_shared<const jobs::FilmstripResult>(std::move(done.result)), done.generation});
        channel->close();
        return sent;
      });
  return strip_receive(channel, generation);
}

EditorTask trim_update_timeline(EditorHost& host, ui::WindowId window, const TimelineMessage& message) {
  const auto it = host.editors.find(window);
  if (it == host.editors.end() || !it->second.trim) return EditorTask::none();
  EditorState& s = it->second;
  MediaTimeline& t = *s.trim;
  const std::uint64_t generation = s.source_generation;

  if (const auto* m = std::get_if<timeline::SourceLoaded>(&message)) {
    // The generation check comes first in each result branch, so an answer for a replaced source
    // changes nothing.
    if (m->generation != generation || !m->result) return EditorTask::none();
    if (!*m->result) {
      s.status_text = m->result->error();
      return EditorTask::none();
    }
    const jobs::MediaSourceInfo& media = **m->result;
    s.source_name = media.display_name();
    timeline_set_source(t, media);
    s.status_text.reset();
    EditorTask task = spawn_timeline_worker(s, window);
    task.append(output_suffix(s, window));
    return task;
  }
  if (const auto* m = std::get_if<timeline::ThumbnailLoaded>(&message)) {
    // Returning without a new receive ends the chain once the strip is cancelled.
    if (m->generation != generation || stopped(t.strip_cancel)) return EditorTask::none();
    // Extra thumbnails are ignored, but the receive goes on, because the waveform comes with the
    // last message.
    if (m->thumbnail && t.timeline_thumbnails.size() < kMaxTimelineThumbnails) {
      if (auto image = image_of(*m->thumbnail)) t.timeline_thumbnails.push_back(std::move(*image));
    }
    return strip_continue(t, generation);
  }
  if (const auto* m = std::get_if<timeline::StripPoll>(&message)) {
    if (m->generation != generation) return EditorTask::none();
    return strip_continue(t, generation);
  }
  if (const auto* m = std::get_if<timeline::TimelineLoaded>(&message)) {
    if (m->generation != generation || stopped(t.strip_cancel) || !m->result) return EditorTask::none();
    t.strip_channel.reset();
    if (*m->result) {
      t.timeline_waveform = **m->result;
    } else {
      s.status_text = m->result->error();
    }
    return EditorTask::none();
  }
  if (const auto* m = std::get_if<timeline::FrameLoaded>(&message)) {
    // If request 4 answers after frame_generation has become 5, the playhead's newer request is
    // still due and this picture is dropped.
    if (m->generation != generation || m->frame != t.frame_generation || stopped(t.frame_cancel_flag) || !m->result) {
      return EditorTask::none();
    }
    if (*m->result) {
      t.current_frame = image_of(**m->result);
    } else {
      s.status_text = m->result->error();
    }
    return EditorTask::none();
  }
  if (const auto* m = std::get_if<timeline::ClockTick>(&message)) {
    // While saving, the deadline is kept rather than cleared, so the frame is requested at the
    // first tick after saving ends. Clearing it below makes each deadline start one request at
    // most.
    if (s.saving || !t.frame_deadline || m->now < *t.frame_deadline) return EditorTask::none();
    t.frame_deadline.reset();
    if (!t.timeline_media) return EditorTask::none();
    return frame_task(t, window, generation);
  }
  // Edits stop here during a save. The branches above come first so that background results are
  // still taken in meanwhile.
  if (s.saving) return EditorTask::none();
  timeline_apply_message(t, message);
  if (!is_edit_that_focuses(message)) return EditorTask::none();
  // The focus is recorded in the state and also requested from the interface, so the two agree.
  s.focused_id = std::string(kTrimTimelineId);
  return EditorTask::focus_widget(std::string(kTrimTimelineId));
}

// No value means the message is not a trim message; an empty task means it was one, even if
// nothing came of it.
std::optional<EditorTask> trim_offer(EditorHost& host, ui::WindowId window, const Message& message) {
  const auto* trim = std::get_if<msg::Trim>(&message.value);
  if (!trim) return std::nullopt;
  return trim_update_timeline(host, window, trim->message);
}

}  // namespace quorvanta::desktop::editor
