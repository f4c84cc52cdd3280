/*
 * Works out which redaction boxes belong on the video frame at the current position. Small readers
 * take the duration, frame length and position from the editor state, with fixed fallbacks until
 * the media is known, and the box list is then filtered against the one frame holding that
 * position. Nothing is cached, so a result holds only for the state passed in.
 */
#include "desktop/editor/redaction/video_box_times.h"

#include <algorithm>
#include <cmath>

#include "desktop/editor/media/video_frames.h"

namespace quorvanta::desktop::editor::video_redact {
namespace {

using core::RedactRegion;

constexpr double kEpsilon = 0.000000001;

}  // namespace

bool video_redact_media_known(const EditorState& s) { return s.video_crop && s.video_crop->media_info.has_value(); }

double video_redact_frame_duration(const EditorState& s) {
  if (!video_redact_media_known(s)) return 0.1;
  return video_frame_step_size(*s.video_crop);
}

double video_redact_duration(const EditorState& s) {
  return video_redact_media_known(s) ? s.video_crop->media_info->duration() : 0.0;
}

double video_redact_shortest_span(const EditorState& s) {
  const double frame = video_redact_frame_duration(s);
  const double duration = video_redact_duration(s);
  if (std::isnan(duration)) return frame;
  return std::min(frame, duration);
}

double video_redact_position(const EditorState& s) { return s.video_crop ? s.video_crop->frame_time : 0.0; }

bool video_redact_frame_loading(const EditorState& s) { return s.video_crop && s.video_crop->frame_request_pending; }

bool video_redact_box_shown(const RedactRegion& box, double time, double frame_duration, double duration) {
  if (!box.time_range) return true;
  // The epsilon keeps a time on a frame boundary out of the frame before: 0.3 / 0.1 comes out just
  // under 3 in floating point, and a plain floor would give frame 2.
  const double k = std::floor(time / frame_duration + kEpsilon);
  const double frame_start = k * frame_duration;
  double frame_end = (k + 1) * frame_duration;
  if (!std::isnan(duration)) frame_end = std::min(frame_end, duration);
  // Both comparisons are strict, so a range that merely touches the frame does not count: a box
  // ending at 0.3 is gone on the frame starting there.
  return box.time_range->start < frame_end && box.time_range->end > frame_start;
}

std::vector<RedactRegion> video_redact_shown_boxes(const EditorState& s) {
  if (!s.redact) return {};
  const auto& regions = s.redact->model.regions;
  if (!s.video_redact) return regions;
  if (!video_redact_media_known(s)) return {};
  const double frame = video_redact_frame_duration(s), duration = video_redact_duration(s);
  const double time = video_redact_position(s);
  std::vector<RedactRegion> shown;
  for (const RedactRegion& box : regions) {
    if (video_redact_box_shown(box, time, frame, duration)) shown.push_back(box);
  }
  return shown;
}

}  // namespace quorvanta::desktop::editor::video_redact
