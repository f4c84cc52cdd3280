// The grain of a scanned page, and a smoothed copy of it for a second
// reading.
//
// A noisy scan reduced to the editor's preview size keeps its grain as
// blotches a pixel or two wide along the strokes; the recogniser then reads
// "1111" as "tit" or drops a line. A lightly smoothed copy reads those lines
// again, while small clean or finely grained text reads best untouched, so a
// grainy page is read both ways and the findings of the two are joined.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvanta::engines::vision {

// The mean difference, in 8-bit grey levels, between the paper of an RGBA
// picture and its 3 × 3 median, over pixels at least two away from ink:
// about zero for a rendered page, one and more for a scan. Nothing when
// OpenCV cannot measure it.
std::optional<double> paper_grain(const std::uint8_t* rgba, std::uint32_t width,
                                  std::uint32_t height);

// Above this grain a page is also read smoothed.
inline constexpr double kGrainyPaper = 0.5;

// A copy of the RGBA picture smoothed by a 3 × 3 Gaussian; nothing when
// OpenCV cannot make it.
std::optional<std::vector<std::uint8_t>> smoothed_copy(const std::uint8_t* rgba,
                                                       std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::engines::vision
