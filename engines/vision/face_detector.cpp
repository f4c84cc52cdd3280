#include "engines/vision/face_detector.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quorvanta::engines::vision {

namespace {

constexpr int kLongestSide = 1600;

}  // namespace

std::filesystem::path face_cascade_path() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

std::expected<std::vector<FaceBox>, std::string> detect_faces(const core::PixelImage& rgba) {
  if (rgba.layout != core::PixelLayout::Rgba8 || rgba.width == 0 || rgba.height == 0) {
    return std::vector<FaceBox>{};
  }
  const std::filesystem::path cascade_file = face_cascade_path();
  std::vector<cv::Rect> found;
  double scale = 1.0;
  try {
    cv::CascadeClassifier cascade;
    if (!std::filesystem::is_regular_file(cascade_file) || !cascade.load(cascade_file.string())) {
      return std::unexpected("the face detector's cascade is missing (" + cascade_file.string() + ")");
    }
    const cv::Mat picture(static_cast<int>(rgba.height), static_cast<int>(rgba.width), CV_8UC4,
                          const_cast<std::uint8_t*>(rgba.bytes().data()));
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_RGBA2GRAY);
    const int longest = static_cast<int>(std::max(rgba.width, rgba.height));
    if (longest > kLongestSide) {
      scale = static_cast<double>(longest) / kLongestSide;
      cv::Mat shrunk;
      cv::resize(grey, shrunk, cv::Size(), 1.0 / scale, 1.0 / scale, cv::INTER_AREA);
      grey = shrunk;
    }
    cv::equalizeHist(grey, grey);
    const int smallest = std::max(24, std::min(grey.cols, grey.rows) / 40);
    cascade.detectMultiScale(grey, found, 1.1, 5, 0, cv::Size(smallest, smallest));
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string("the face detector failed: ") + e.what());
  }
  std::vector<FaceBox> faces;
  const double w = rgba.width;
  const double h = rgba.height;
  for (const cv::Rect& r : found) {
    const double left = std::clamp(std::floor(r.x * scale), 0.0, w - 1);
    const double top = std::clamp(std::floor(r.y * scale), 0.0, h - 1);
    const double right = std::clamp(std::ceil((r.x + r.width) * scale), left + 1, w);
    const double bottom = std::clamp(std::ceil((r.y + r.height) * scale), top + 1, h);
    faces.push_back({static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                     static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
  }
  std::stable_sort(faces.begin(), faces.end(),
                   [](const FaceBox& a, const FaceBox& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
  return faces;
}

}  // namespace quorvanta::engines::vision
