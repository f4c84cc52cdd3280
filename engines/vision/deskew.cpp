/*
 * Two independent steps share the degree-to-radian helper and one sign convention: the first finds
 * the angle of the text lines, the second turns the picture by it. The search marks dark pixels
 * with an Otsu threshold, tries a fixed fan of angles and keeps the one that piles the ink into
 * the fewest rows. The turn draws onto a larger white canvas and stores the inverse of the same
 * matrix, so points found on the canvas can be taken back. OpenCV exceptions end as an empty
 * result in both.
 */
#include "engines/vision/deskew.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvanta::engines::vision {

namespace {

constexpr std::uint32_t kProfileSide = 1000;   // the profile is taken on a copy this large
constexpr std::size_t kMaxInkPoints = 200'000;
constexpr std::size_t kMinInkPoints = 200;
constexpr double kLimitDegrees = 5.0;
constexpr double kStepDegrees = 0.1;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The sharpness of the row profile of the points turned by −angle: the
// sum of the squared counts of each one-pixel row.
double profile_score(const std::vector<cv::Point2f>& ink, double degrees, int rows, double margin) {
  // Squaring rewards concentration: 100 points on one row score 10,000, but spread over ten rows
  // they score 1,000. The number of points is the same at each angle, so the scores compare
  // directly.
  const double s = std::sin(radians(degrees)), c = std::cos(radians(degrees));
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(rows), 0);
  for (const cv::Point2f& p : ink) {
    // At 5°, a line that has fallen 87.5 pixels by x = 1000 comes to 87.16 − 87.16 = 0, level with
    // its start. The margin keeps rows that move up from going negative.
    const long row = std::lround(p.y * c - p.x * s + margin);
    if (row >= 0 && row < rows) ++counts[static_cast<std::size_t>(row)];
  }
  double score = 0;
  for (const std::uint32_t n : counts) score += static_cast<double>(n) * n;
  return score;
}

}  // namespace

std::optional<double> estimate_text_skew(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  if (rgba == nullptr || width < 16 || height < 16) return std::nullopt;
  try {
    const cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC4, const_cast<std::uint8_t*>(rgba));
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_RGBA2GRAY);
    // Shrinking both axes alike leaves the angle unchanged; a small picture is never enlarged.
    const double shrink = std::min(1.0, static_cast<double>(kProfileSide) / std::max(width, height));
    if (shrink < 1.0) cv::resize(grey, grey, cv::Size(), shrink, shrink, cv::INTER_AREA);
    cv::Mat ink_mask;
    cv::threshold(grey, ink_mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<cv::Point> points;
    cv::findNonZero(ink_mask, points);
    // A page mostly dark is no page of text.
    if (points.size() < kMinInkPoints || points.size() * 2 > ink_mask.total()) return std::nullopt;
    // The cap is loose because the division rounds down: 450,000 points give stride 2 and 225,000
    // kept, while 399,999 give stride 1 and are all kept.
    const std::size_t stride = std::max<std::size_t>(1, points.size() / kMaxInkPoints);
    std::vector<cv::Point2f> ink;
    ink.reserve(points.size() / stride + 1);
    for (std::size_t i = 0; i < points.size(); i += stride) ink.emplace_back(points[i]);
    const double margin = ink_mask.cols * std::sin(radians(kLimitDegrees)) + 2;
    const int rows = static_cast<int>(ink_mask.rows + 2 * margin);
    double best = 0, best_score = -1, flat_score = 0;
    const int steps = static_cast<int>(std::lround(kLimitDegrees / kStepDegrees));
    // Counting in whole steps from -50 to 50 hits 0° exactly, which the flat score needs; adding
    // 0.1 repeatedly would drift. On a tie the first, most negative angle stays.
    for (int i = -steps; i <= steps; ++i) {
      const double degrees = i * kStepDegrees;
      const double score = profile_score(ink, degrees, rows, margin);
      if (i == 0) flat_score = score;
      if (score > best_score) {
        best_score = score;
        best = degrees;
      }
    }
    // A profile that no angle sharpens (a photo, a blank page) says nothing.
    if (!(best_score > flat_score * 1.02)) return 0.0;
    return best;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

std::optional<UprightPage> turn_upright(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        double degrees) {
  if (rgba == nullptr || width == 0 || height == 0 || !std::isfinite(degrees)) return std::nullopt;
  try {
    const cv::Mat picture(static_cast<int>(height), static_cast<int>(width), CV_8UC4, const_cast<std::uint8_t*>(rgba));
    const double s = std::abs(std::sin(radians(degrees))), c = std::abs(std::cos(radians(degrees)));
    const int out_width = static_cast<int>(std::ceil(width * c + height * s));
    const int out_height = static_cast<int>(std::ceil(width * s + height * c));
    // OpenCV's positive angle turns counter-clockwise on screen, which
    // undoes a clockwise skew of the same size.
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(width / 2.0F, height / 2.0F), degrees, 1.0);
    // The matrix turns about the picture's centre; this shift moves that centre to the canvas's. A
    // 1000 × 500 picture at 5° needs a canvas of 1040 × 586, so x shifts by 20 and y by 43. It
    // must be added before the inverse is taken, or mapped boxes would be off by it.
    turn.at<double>(0, 2) += (out_width - static_cast<double>(width)) / 2;
    turn.at<double>(1, 2) += (out_height - static_cast<double>(height)) / 2;
    UprightPage page;
    page.width = static_cast<std::uint32_t>(out_width);
    page.height = static_cast<std::uint32_t>(out_height);
    page.rgba.resize(std::size_t{page.width} * page.height * 4);
    // The matrix wraps the page's own buffer. Its size and type already match what warpAffine
    // wants, so the pixels land there without a reallocation.
    cv::Mat upright(out_height, out_width, CV_8UC4, page.rgba.data());
    cv::warpAffine(picture, upright, turn, upright.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(255, 255, 255, 255));
    cv::Mat back;
    cv::invertAffineTransform(turn, back);
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 3; ++k) page.to_picture[r * 3 + k] = back.at<double>(r, k);
    }
    return page;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvanta::engines::vision
