// The media timeline of the trim and bleep editors: the loaded media, the
// kept range, the playhead, the Start and End texts, the frame at the
// playhead, the filmstrip and the waveform; its time arithmetic (clamping,
// frame snapping, shortest range), its messages and its keyboard map.
// Interface thread only; background work gets copies and second references
// to the cancel flags, which only the interface thread sets.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/job/cancel_flag.h"
#include "core/params/param_spec.h"
#include "desktop/background/timeline_worker.h"
#include "desktop/jobs/media_tasks.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::editor {

using TimelineClock = std::chrono::steady_clock;

namespace timeline {
struct SourceLoaded { std::shared_ptr<const jobs::MediaSourceResult> result; std::uint64_t generation = 0; bool operator==(const SourceLoaded&) const = default; };
struct ThumbnailLoaded { std::shared_ptr<const jobs::MediaFrame> thumbnail; std::uint64_t generation = 0; bool operator==(const ThumbnailLoaded&) const = default; };
struct TimelineLoaded { std::shared_ptr<const jobs::FilmstripResult> result; std::uint64_t generation = 0; bool operator==(const TimelineLoaded&) const = default; };
struct FrameLoaded { std::shared_ptr<const jobs::MediaFrameResult> result; std::uint64_t generation = 0; std::uint64_t frame = 0; bool operator==(const FrameLoaded&) const = default; };
struct SetRangeStart { double time = 0; bool operator==(const SetRangeStart&) const = default; };
struct SetRangeEnd { double time = 0; bool operator==(const SetRangeEnd&) const = default; };
struct MoveRange { double start = 0; double end = 0; double delta = 0; bool operator==(const MoveRange&) const = default; };
struct Seek { double time = 0; bool operator==(const Seek&) const = default; };
struct TimeTextEdited { std::string text; bool is_start = true; bool operator==(const TimeTextEdited&) const = default; };
struct TimeTextSubmitted { bool is_start = true; bool operator==(const TimeTextSubmitted&) const = default; };
struct SetRemoveSilence { bool on = false; bool operator==(const SetRemoveSilence&) const = default; };
struct StepBy { double seconds = 0; bool operator==(const StepBy&) const = default; };
struct ResetRange { bool operator==(const ResetRange&) const = default; };
struct ClockTick { TimelineClock::time_point now; bool operator==(const ClockTick&) const = default; };
struct TimelinePressed { bool operator==(const TimelinePressed&) const = default; };
// The filmstrip's receiver found nothing new for a while; it asks again.
struct StripPoll { std::uint64_t generation = 0; bool operator==(const StripPoll&) const = default; };
}  // namespace timeline

using TimelineMessage =
    std::variant<timeline::SourceLoaded, timeline::ThumbnailLoaded, timeline::TimelineLoaded, timeline::FrameLoaded,
                 timeline::SetRangeStart, timeline::SetRangeEnd, timeline::MoveRange, timeline::Seek,
                 timeline::TimeTextEdited, timeline::TimeTextSubmitted, timeline::SetRemoveSilence, timeline::StepBy,
                 timeline::ResetRange, timeline::ClockTick, timeline::TimelinePressed, timeline::StripPoll>;

// The filmstrip worker's messages on their way to the editor.
using StripChannel = background::TimelineChannel<TimelineMessage>;

inline constexpr std::size_t kMaxTimelineThumbnails = 24;
inline constexpr auto kFrameDelay = std::chrono::milliseconds(60);

struct MediaTimeline {
  std::optional<jobs::MediaSourceInfo> timeline_media;
  std::optional<TimelineClock::time_point> frame_deadline;
  std::optional<jobs::MediaHandle> media_handle;  // kept across a reset of the editor's states
  double range_start = 0;
  double range_end = 0;
  std::optional<jobs::ImageHandle> current_frame;
  std::string start_text, end_text;
  std::vector<jobs::ImageHandle> timeline_thumbnails;
  std::optional<jobs::WaveformPeaks> timeline_waveform;  // none: not loaded
  core::CancelFlag frame_cancel_flag = core::new_cancel_flag();
  core::CancelFlag strip_cancel = core::new_cancel_flag();
  double playhead = 0;
  std::size_t thumbnail_target = 0;
  std::uint64_t frame_generation = 0;
  bool audio_only = false;
  bool remove_silence = false;
  // The keys work from the start; typing in a time field stops them until
  // the timeline is used again.
  bool keys_active = true;
  // The running filmstrip worker's messages; none when no worker runs.
  std::shared_ptr<StripChannel> strip_channel;
  // A video's strip starts once the first frame at the playhead answered,
  // so that the frame shows first; none for audio.
  std::shared_ptr<background::TimelineGate> first_frame_gate;
};

MediaTimeline media_timeline_new(bool audio_only);

bool timeline_loaded(const MediaTimeline& t);
double timeline_duration(const MediaTimeline& t);  // 0 with no media
// 1 / frame rate for a video with a usable rate, else 0.1 s.
double timeline_frame_step(const MediaTimeline& t);
// The shortest range: max(1 / rate, 0.1) (0.1 without a rate), at most the
// duration; 0 with no media.
double timeline_min_range_length(const MediaTimeline& t);
// Whether the range gives up more than a frame (audio: a microsecond) at
// either end.
bool timeline_trimmed(const MediaTimeline& t);

double timeline_snap(const MediaTimeline& t, double time);
void timeline_seek(MediaTimeline& t, double time);
void timeline_set_start(MediaTimeline& t, double time);
void timeline_set_end(MediaTimeline& t, double time);
void timeline_reset_range(MediaTimeline& t);
void timeline_set_source(MediaTimeline& t, jobs::MediaSourceInfo media);
void timeline_refresh_texts(MediaTimeline& t);
// Sets the pending frame request's flag and replaces it, counts a new
// request and makes it due 60 ms from now (never for audio).
void timeline_restart_frame(MediaTimeline& t);
// Applies the edit messages (SetRangeStart to TimelinePressed except the
// clock); the others change nothing.
void timeline_apply_message(MediaTimeline& t, const TimelineMessage& message);
// The timeline's keyboard map: I, O, arrows (Shift: one second), Home, End.
std::optional<TimelineMessage> timeline_key_message(const MediaTimeline& t, const ui::Key& key,
                                                    std::uint32_t modifiers);
// The parameters of tool.video.trim / tool.audio.trim.
core::ParamMap trim_range_param(const MediaTimeline& t);
// Stops the timeline's background work: its frame request and filmstrip.
void timeline_stop_work(MediaTimeline& t);

}  // namespace quorvanta::desktop::editor
