// Straightening a scanned page for text recognition: the skew of its text
// lines, found from the dark pixels' row profile, and the page turned
// upright on a canvas that holds all of it, with the map that takes a point
// of the upright page back to the picture.
//
// Recognised word boxes are upright rectangles; on a page turned a degree
// or more a line's words drift off their row and long lines break apart.
// Reading the upright page and mapping its boxes back keeps every box on
// the text it names.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/ocr_page.h"

namespace quorvanta::engines::vision {

// The skew, in degrees, of the text lines of an 8-bit RGBA picture: the
// angle in −5°…+5° (positive: lines fall to the right, a clockwise turn)
// whose row profile of dark pixels is sharpest. Nothing when the picture
// has too little ink to tell.
std::optional<double> estimate_text_skew(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

struct UprightPage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  // Affine map (2 × 3, row-major) from upright-page points to picture points.
  double to_picture[6] = {1, 0, 0, 0, 1, 0};
  ocr::Point map(const ocr::Point& p) const {
    return {to_picture[0] * p.x + to_picture[1] * p.y + to_picture[2],
            to_picture[3] * p.x + to_picture[4] * p.y + to_picture[5]};
  }
};

// The picture turned by −`degrees` about its centre onto a canvas large
// enough for all of it, the uncovered corners white; nothing when OpenCV
// cannot do it (the caller then reads the picture as it is).
std::optional<UprightPage> turn_upright(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        double degrees);

}  // namespace quorvanta::engines::vision
