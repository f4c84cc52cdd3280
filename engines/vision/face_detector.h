// Faces in a picture, found with OpenCV's cascade detector on the frontal
// face cascade that opencv-data installs. The picture is looked at in grey,
// shrunk so that its longer side is at most 1,600 pixels; a face must be at
// least a sixteenth of the shorter side (and 30 pixels), and the package's
// second frontal cascade (alt2) must find it again, so that round or
// patterned things are not taken for faces. Boxes come back in the
// picture's own whole pixels.
//
// Thread-safety: each call loads its own classifiers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/imaging/pixel_image.h"

namespace quorvanta::engines::vision {

struct FaceBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// The cascade file: opencv-data's haarcascade_frontalface_default.xml.
std::filesystem::path face_cascade_path();
// The cascade that confirms each face: haarcascade_frontalface_alt2.xml.
std::filesystem::path confirming_cascade_path();

// The faces of an 8-bit RGBA picture, top to bottom; the error is the reason
// no detector could be loaded.
std::expected<std::vector<FaceBox>, std::string> detect_faces(const core::PixelImage& rgba);

}  // namespace quorvanta::engines::vision
