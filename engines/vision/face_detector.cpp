/*
 * Two cascades work in sequence on one grey, contrast-equalised copy: the first proposes squares
 * over the whole picture, the second must find something near each proposal for it to count.
 * Surviving squares are in the copy's coordinates, and a single scale factor carries them back to
 * the picture, rounded outwards. A wrong layout or empty picture yields an empty list, while a
 * cascade that won't load or an OpenCV exception yields an error text.
 */
#include "engines/vision/face_detector.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quorvanta::engines::vision {

namespace {

constexpr int kLongestSide = 1600;
// A face's side is at least this share of the picture's shorter side, and
// never under 30 pixels of the grey copy.
constexpr int kSmallestShare = 16;
constexpr int kSmallestSide = 30;
constexpr int kFaceNeighbours = 6;
// The second cascade looks again around each face, a quarter of its side
// beyond each edge, and must find one at least two thirds its size with
// this many neighbours: round or patterned things (coins, craters, a cup)
// that pass one cascade seldom pass both.
constexpr int kConfirmNeighbours = 7;

bool confirmed(cv::CascadeClassifier& second, const cv::Mat& grey, const cv::Rect& face) {
  // A face 80 wide gets a pad of 20, so the second look covers 120 × 120 pixels, cut off at the
  // picture's edges, and accepts nothing under 53. The cut is needed because taking a region
  // outside the matrix throws.
  const int pad = face.width / 4;
  const cv::Rect around =
      cv::Rect(face.x - pad, face.y - pad, face.width + 2 * pad, face.height + 2 * pad) & cv::Rect(0, 0, grey.cols, grey.rows);
  std::vector<cv::Rect> again;
  const int side = face.width * 2 / 3;
  // The scale step of 1.05 is finer than the 1.1 of the first search, so fewer sizes are skipped.
  // One hit anywhere in the region is enough; its position isn't compared with the face.
  second.detectMultiScale(grey(around), again, 1.05, kConfirmNeighbours, 0, cv::Size(side, side));
  return !again.empty();
}

std::expected<cv::CascadeClassifier, std::string> load_cascade(const std::filesystem::path& file) {
  cv::CascadeClassifier cascade;
  if (!std::filesystem::is_regular_file(file) || !cascade.load(file.string())) {
    return std::unexpected("the face detector's cascade is missing (" + file.string() + ")");
  }
  return cascade;
}

}  // namespace

std::filesystem::path face_cascade_path() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

std::filesystem::path confirming_cascade_path() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
}

std::expected<std::vector<FaceBox>, std::string> detect_faces(const core::PixelImage& rgba) {
  if (rgba.layout != core::PixelLayout::Rgba8 || rgba.width == 0 || rgba.height == 0) {
    return std::vector<FaceBox>{};
  }
  std::vector<cv::Rect> found;
  double scale = 1.0;
  try {
    auto cascade = load_cascade(face_cascade_path());
    if (!cascade) return std::unexpected(std::move(cascade).error());
    auto second = load_cascade(confirming_cascade_path());
    if (!second) return std::unexpected(std::move(second).error());
    const cv::Mat picture(static_cast<int>(rgba.height), static_cast<int>(rgba.width), CV_8UC4,
                          const_cast<std::uint8_t*>(rgba.bytes().data()));
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_RGBA2GRAY);
    const int longest = static_cast<int>(std::max(rgba.width, rgba.height));
    if (longest > kLongestSide) {
      // Scale is the factor from the copy back to the picture: 4000 × 3000 gives 2.5 and a copy of
      // 1600 × 1200. It stays 1 when nothing is shrunk.
      scale = static_cast<double>(longest) / kLongestSide;
      cv::Mat shrunk;
      cv::resize(grey, shrunk, cv::Size(), 1.0 / scale, 1.0 / scale, cv::INTER_AREA);
      grey = shrunk;
    }
    cv::equalizeHist(grey, grey);
    // A copy with a shorter side of 1200 asks for faces of 75 pixels or more; one of 320 would ask
    // for 20, so the floor of 30 applies.
    const int smallest = std::max(kSmallestSide, std::min(grey.cols, grey.rows) / kSmallestShare);
    std::vector<cv::Rect> candidates;
    cascade->detectMultiScale(grey, candidates, 1.1, kFaceNeighbours, 0, cv::Size(smallest, smallest));
    for (const cv::Rect& r : candidates) {
      if (confirmed(*second, grey, r)) found.push_back(r);
    }
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string("the face detector failed: ") + e.what());
  }
  std::vector<FaceBox> faces;
  const double w = rgba.width;
  const double h = rgba.height;
  for (const cv::Rect& r : found) {
    // Rounding outwards keeps the whole face covered: x 101 and width 75 at scale 2.5 run from
    // 252.5 to 440, giving left 252 and width 188. The clamps keep the box inside the picture and
    // at least one pixel wide and high, so the unsigned conversions below can't go negative.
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
