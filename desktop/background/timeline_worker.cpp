/*
 * Turns a source's frame size into the number of thumbnails its filmstrip needs.
 */
#include "desktop/background/timeline_worker.h"

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::background {

std::size_t timeline_frame_count(bool no_frames, std::optional<FrameSize> frame_size) {
  if (no_frames) return 0;
  if (!frame_size || frame_size->width == 0 || frame_size->height == 0) {
    return kTimelineFramesWithoutSize;
  }
  const double thumb_width =
      kTimelineThumbHeight * static_cast<double>(frame_size->width) / frame_size->height;
  // 1920 by 1080 gives thumbnails about 81.8 wide, so 12.5 fit; rounding up to 13 leaves no gap at
  // the end.
  const double fitting = std::ceil(kTimelineStripWidth / thumb_width);
  return static_cast<std::size_t>(std::clamp(fitting, 1.0, static_cast<double>(kTimelineMaxFrames)));
}

}  // namespace quorvanta::desktop::background
