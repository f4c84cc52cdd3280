/*
 * Measures scan noise with a median difference over blank paper and makes the blurred copy, both
 * through OpenCV on the caller's pixels. The two functions share no state, and OpenCV's exceptions
 * end here as an empty result.
 */
#include "engines/vision/scan_grain.h"

#include <opencv2/imgproc.hpp>

namespace quorvanta::engines::vision {

namespace {

// Wraps the caller's pixels without copying, so the view must not outlive them; the const_cast
// holds only while the view is used as a source.
cv::Mat rgba_view(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  return cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC4,
                 const_cast<std::uint8_t*>(rgba));
}

}  // namespace

std::optional<double> paper_grain(const std::uint8_t* rgba, std::uint32_t width,
                                  std::uint32_t height) {
  if (rgba == nullptr || width < 8 || height < 8) return std::nullopt;
  try {
    cv::Mat grey;
    cv::cvtColor(rgba_view(rgba, width, height), grey, cv::COLOR_RGBA2GRAY);
    cv::Mat median;
    cv::medianBlur(grey, median, 3);
    // Ink from the median, so the grain itself is not taken for ink; the
    // paper is what lies two pixels or more from it.
    cv::Mat ink;
    // Otsu's method picks the threshold from the histogram, so the 0 passed is ignored; the
    // inverse marks dark pixels as 255.
    cv::threshold(median, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    cv::Mat near_ink;
    cv::dilate(ink, near_ink, cv::Mat::ones(5, 5, CV_8U));
    const cv::Mat paper = near_ink == 0;
    // The mean over an empty mask would be 0 and pass for a page without grain.
    if (cv::countNonZero(paper) == 0) return std::nullopt;
    cv::Mat difference;
    cv::absdiff(grey, median, difference);
    return cv::mean(difference, paper)[0];
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> smoothed_copy(const std::uint8_t* rgba,
                                                       std::uint32_t width, std::uint32_t height) {
  if (rgba == nullptr || width == 0 || height == 0) return std::nullopt;
  try {
    // Widening width first keeps the product out of 32 bits, where 40000 × 40000 × 4 would wrap.
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
    cv::Mat smoothed(static_cast<int>(height), static_cast<int>(width), CV_8UC4, out.data());
    // The destination already has the source's size and type, so OpenCV writes into out instead of
    // allocating.
    cv::GaussianBlur(rgba_view(rgba, width, height), smoothed, cv::Size(3, 3), 0, 0,
                     cv::BORDER_REPLICATE);
    return out;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvanta::engines::vision
