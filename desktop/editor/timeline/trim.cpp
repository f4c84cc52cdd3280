/*
 * Keeps a media timeline's selected range and playhead consistent while the user drags, types or
 * presses keys. Key presses are first turned into messages, and messages are applied through
 * setters that snap a time to the frame grid, clamp it, rewrite the time texts and schedule a new
 * preview frame. With audio only, times stay off the grid and no frame is scheduled. The finished
 * range leaves as job parameters.
 */
#include "desktop/editor/timeline/trim.h"

#include <algorithm>
#include <cmath>

#include "desktop/editor/canvas/editor_kit.h"

namespace quorvanta::desktop::editor {
namespace {

// Absorbs floating-point error, in seconds when comparing times and in fractions of a step when
// rounding to the grid.
constexpr double kEpsilon = 0.000000001;

bool usable(double rate) { return std::isfinite(rate) && rate > 0; }

std::optional<double> video_rate(const MediaTimeline& t) {
  if (!t.timeline_media || !t.timeline_media->has_video()) return std::nullopt;
  const auto& video = t.timeline_media->info.video;
  if (!video->frame_rate || !usable(*video->frame_rate)) return std::nullopt;
  return *video->frame_rate;
}

// The frame grid the range snaps to: the frame step, or 0.1 s with no media.
double grid_step(const MediaTimeline& t) { return timeline_loaded(t) ? timeline_frame_step(t) : 0.1; }

template <class T>
const T* as(const TimelineMessage& m) {
  return std::get_if<T>(&m);
}

bool ascii_is(const std::string& text, char lower) {
  return text.size() == 1 && (text[0] == lower || text[0] == lower - 'a' + 'A');
}

}  // namespace

MediaTimeline media_timeline_new(bool audio_only) {
  MediaTimeline t;
  t.audio_only = audio_only;
  return t;
}

bool timeline_loaded(const MediaTimeline& t) { return t.timeline_media.has_value(); }

double timeline_duration(const MediaTimeline& t) { return t.timeline_media ? t.timeline_media->duration() : 0.0; }

double timeline_frame_step(const MediaTimeline& t) {
  const auto rate = video_rate(t);
  return rate ? 1.0 / *rate : 0.1;
}

// At least 0.1 s and at least one frame, but no longer than the media: 30 fps gives 0.1, 5 fps
// gives 0.2, and a 0.05 s clip gives 0.05.
double timeline_min_range_length(const MediaTimeline& t) {
  if (!timeline_loaded(t)) return 0;
  const auto rate = video_rate(t);
  const double d = rate ? std::max(1.0 / *rate, 0.1) : 0.1;
  return std::min(d, timeline_duration(t));
}

bool timeline_trimmed(const MediaTimeline& t) {
  if (!timeline_loaded(t)) return false;
  // An edge within one frame of the media's own edge counts as untrimmed, so at 25 fps a start of
  // 0.04 is not a trim.
  const double tol = t.audio_only ? 0.000001 : timeline_frame_step(t);
  return t.range_start > tol || timeline_duration(t) - t.range_end > tol;
}

double timeline_snap(const MediaTimeline& t, double time) {
  // Must come before the clamps, which would turn an infinite time into an edge; here the
  // playhead's position is used instead.
  if (!std::isfinite(time)) return t.playhead;
  time = std::max(time, 0.0);
  if (!timeline_loaded(t)) return 0;
  const double duration = timeline_duration(t);
  time = std::min(time, duration);
  // The exact duration is let through because it need not fall on a frame boundary, and rounding
  // could move the end off it.
  if (t.audio_only || std::fabs(time - duration) < kEpsilon) return time;
  const double s = timeline_frame_step(t);
  return std::round(time / s) * s;
}

void timeline_restart_frame(MediaTimeline& t) {
  core::request_cancel(t.frame_cancel_flag);
  // A cancelled flag stays with the old request, so the next one needs its own. Each call also
  // moves the deadline, so a quick run of seeks waits until kFrameDelay after the last.
  t.frame_cancel_flag = core::new_cancel_flag();
  ++t.frame_generation;
  if (t.audio_only) {
    t.frame_deadline.reset();
  } else {
    t.frame_deadline = TimelineClock::now() + kFrameDelay;
  }
}

void timeline_refresh_texts(MediaTimeline& t) {
  t.start_text = media_time_format(t.range_start);
  t.end_text = media_time_format(t.range_end);
}

void timeline_seek(MediaTimeline& t, double time) {
  const double p = timeline_snap(t, time);
  // Clamped again because rounding can pass the end: with a 0.1 step and a duration of 1.07, 1.06
  // snaps to 1.1.
  t.playhead = timeline_loaded(t) ? std::min(std::max(p, 0.0), timeline_duration(t)) : 0.0;
  timeline_restart_frame(t);
}

// The end stays fixed and the start gives way to keep the minimum length. The clamp can leave the
// start between frames, so it is floored, which can only lengthen the range: at 25 fps with the
// end at 1.0, a request for 0.96 is clamped to 0.9 and lands on 0.88.
void timeline_set_start(MediaTimeline& t, double time) {
  const double e = t.range_end;
  double s = std::min(std::max(timeline_snap(t, time), 0.0), std::max(e - timeline_min_range_length(t), 0.0));
  if (!t.audio_only) {
    const double step = grid_step(t);
    s = std::floor(s / step + kEpsilon) * step;
  }
  t.range_start = s;
  t.playhead = s;
  timeline_refresh_texts(t);
  timeline_restart_frame(t);
}

// Mirror of the start setter: rounds up so the range never drops below the minimum, except that an
// end equal to the duration is kept as it is. At 25 fps with the start at 0, a request for 0.04 is
// raised to 0.1 and lands on 0.12.
void timeline_set_end(MediaTimeline& t, double time) {
  double lo = 0, hi = 0;
  const double duration = timeline_duration(t);
  if (timeline_loaded(t)) {
    lo = std::min(t.range_start + timeline_min_range_length(t), duration);
    hi = duration;
  }
  double e = std::min(hi, std::max(lo, timeline_snap(t, time)));
  if (!timeline_loaded(t)) {
    e = 0;
  } else if (!t.audio_only && e != duration) {
    const double step = timeline_frame_step(t);
    e = std::min(std::ceil(e / step - kEpsilon) * step, duration);
  }
  t.range_end = e;
  t.playhead = e;
  timeline_refresh_texts(t);
  timeline_restart_frame(t);
}

void timeline_reset_range(MediaTimeline& t) {
  t.range_start = 0;
  t.range_end = timeline_duration(t);
  t.playhead = 0;
  t.remove_silence = false;
  timeline_refresh_texts(t);
  timeline_restart_frame(t);
}

void timeline_set_source(MediaTimeline& t, jobs::MediaSourceInfo media) {
  // The handle is read before the move, and the media must be in place before the reset, which
  // takes the range end from its duration.
  t.media_handle = media.handle;
  t.timeline_media = std::move(media);
  timeline_reset_range(t);
}

void timeline_apply_message(MediaTimeline& t, const TimelineMessage& message) {
  if (as<timeline::SetRangeStart>(message) || as<timeline::SetRangeEnd>(message) || as<timeline::MoveRange>(message) ||
      as<timeline::Seek>(message) || as<timeline::TimelinePressed>(message)) {
    t.keys_active = true;
  }
  if (const auto* m = as<timeline::SetRangeStart>(message)) {
    timeline_set_start(t, m->time);
  } else if (const auto* m = as<timeline::SetRangeEnd>(message)) {
    timeline_set_end(t, m->time);
  } else if (const auto* m = as<timeline::Seek>(message)) {
    timeline_seek(t, m->time);
  } else if (const auto* m = as<timeline::MoveRange>(message)) {
    // Works from the range carried in the message, not the current one, and keeps its length. In a
    // 10 s video at 25 fps, moving 2–5 by 9 stops at 7–10. The playhead stays put and no new frame
    // is scheduled.
    const double len = m->end - m->start;
    const double duration = timeline_duration(t);
    double s = std::min(std::max(duration - len, 0.0), std::max(0.0, timeline_snap(t, m->start + m->delta)));
    if (!t.audio_only) {
      const double step = grid_step(t);
      s = std::floor(s / step + kEpsilon) * step;
    }
    t.range_start = s;
    t.range_end = s + len;
    timeline_refresh_texts(t);
  } else if (const auto* m = as<timeline::TimeTextEdited>(message)) {
    // Turned off while a time is typed, so that letters and arrows meant for the text do not move
    // the range.
    t.keys_active = false;
    // The setters reformat both texts, so the typed text is put back afterwards. Text that does
    // not parse is kept but leaves the range alone.
    if (const auto parsed = media_time_parse(m->text)) {
      if (m->is_start) {
        timeline_set_start(t, *parsed);
      } else {
        timeline_set_end(t, *parsed);
      }
    }
    (m->is_start ? t.start_text : t.end_text) = m->text;
  } else if (const auto* m = as<timeline::TimeTextSubmitted>(message)) {
    if (const auto parsed = media_time_parse(m->is_start ? t.start_text : t.end_text)) {
      if (m->is_start) {
        timeline_set_start(t, *parsed);
      } else {
        timeline_set_end(t, *parsed);
      }
    }
    // Runs even when parsing failed, replacing unusable text with the range's actual time.
    timeline_refresh_texts(t);
  } else if (const auto* m = as<timeline::SetRemoveSilence>(message)) {
    t.remove_silence = m->on;
  } else if (const auto* m = as<timeline::StepBy>(message)) {
    timeline_seek(t, t.playhead + m->seconds);
  } else if (as<timeline::ResetRange>(message)) {
    timeline_reset_range(t);
  }
}

std::optional<TimelineMessage> timeline_key_message(const MediaTimeline& t, const ui::Key& key,
                                                    std::uint32_t modifiers) {
  if (!t.keys_active || (modifiers & (ui::kCtrl | ui::kAlt)) != 0 || !timeline_loaded(t)) return std::nullopt;
  // Shift steps a whole second instead of one frame; the seek then snaps and clamps the result, so
  // stepping past either end stops there.
  const double step = (modifiers & ui::kShift) != 0 ? 1.0 : timeline_frame_step(t);
  using Named = ui::Key::Named;
  switch (key.named) {
    case Named::ArrowLeft: return timeline::StepBy{-step};
    case Named::ArrowRight: return timeline::StepBy{step};
    case Named::Home: return timeline::Seek{t.range_start};
    case Named::End: return timeline::Seek{t.range_end};
    case Named::None:
      if (ascii_is(key.text, 'i')) return timeline::SetRangeStart{t.playhead};
      if (ascii_is(key.text, 'o')) return timeline::SetRangeEnd{t.playhead};
      return std::nullopt;
    default: return std::nullopt;
  }
}

core::ParamMap trim_range_param(const MediaTimeline& t) {
  core::ParamMap params;
  params.emplace("range", core::ParamValue::of_time_range(core::ParamTimeRange{t.range_start, t.range_end}));
  if (t.audio_only) params.emplace("remove_silence", core::ParamValue::of_bool(t.remove_silence));
  return params;
}

// Cancels running work and clears the deadline so no delayed frame request stays scheduled. The
// cancelled frame flag remains until the next restart replaces it.
void timeline_stop_work(MediaTimeline& t) {
  core::request_cancel(t.frame_cancel_flag);
  core::request_cancel(t.strip_cancel);
  t.frame_deadline.reset();
  if (t.strip_channel) t.strip_channel->close();
}

}  // namespace quorvanta::desktop::editor
