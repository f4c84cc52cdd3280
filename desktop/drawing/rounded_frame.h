// The rounded frame of a picture: a closed rectangle path from (0, 0) of the
// given size whose corners are rounded by min(width / 2, height / 2, 12).
// Pure function; a path belongs to the thread that uses it.
#pragma once

#include <QPainterPath>

namespace quorvanta::desktop::drawing {

inline constexpr double kFrameCornerRadius = 12.0;

QPainterPath rounded_frame_path(double width, double height);

}  // namespace quorvanta::desktop::drawing
