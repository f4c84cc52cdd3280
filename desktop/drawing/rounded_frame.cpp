/*
 * Builds a closed rounded-rectangle path; a zero or negative width or height gives an empty path.
 */
#include "desktop/drawing/rounded_frame.h"

#include <algorithm>

namespace quorvanta::desktop::drawing {

QPainterPath rounded_frame_path(double width, double height) {
  QPainterPath path;
  if (width <= 0 || height <= 0) return path;
  // A 10 by 40 frame gets radius 5, not 12.
  const double r = std::min({width / 2, height / 2, kFrameCornerRadius});
  path.addRoundedRect(QRectF(0, 0, width, height), r, r);
  path.closeSubpath();
  return path;
}

}  // namespace quorvanta::desktop::drawing
