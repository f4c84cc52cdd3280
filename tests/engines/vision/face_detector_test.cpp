// Faces with OpenCV's frontal-face cascade (opencv-data) on outside
// pictures: the photographs python3-skimage ships (a portrait and scenes
// without a face: a coffee cup, a cat, coins, the moon, a retina…), the
// portrait python3-matplotlib ships, both put side by side, and pictures
// made here with ImageMagick that hold no face.
#include "engines/vision/face_detector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/imaging/source_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vision {
namespace {

namespace fs = std::filesystem;

// Both paths are where the distribution's packages install their data. The test asserts that each
// picture exists instead of skipping, so a machine without those packages fails.
const fs::path kPictures = "/usr/lib/python3/dist-packages/skimage/data";
const fs::path kHopper = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The exact extension ".jpg" picks the JPEG decoder and anything else is decoded as PNG, so
// ".jpeg" would need its own case here. A failed decode or detection returns an empty list, which
// equals an expected count of 0; the EXPECT before it is what makes the test fail then.
std::vector<FaceBox> faces_in(const fs::path& picture) {
  const std::string format = picture.extension() == ".jpg" ? "jpg" : "png";
  auto decoded = core::decode_image_bytes(testing::file_bytes(picture), format, core::IntakeLimits{}, picture);
  EXPECT_TRUE(decoded.has_value()) << picture;
  if (!decoded) return {};
  const core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
  auto faces = detect_faces(rgba);
  EXPECT_TRUE(faces.has_value()) << (faces ? "" : faces.error());
  return faces ? *faces : std::vector<FaceBox>{};
}

TEST(FaceDetector, TheCountsOfRealPictures) {
  testing::TempDir dir;
  const std::string made = (dir / "").string();
  // The three commands are chained with &&, so "made" is printed only once all three pictures are
  // written. The fixed seeds keep the plasma and noise from changing between runs, which a count
  // of exactly 0 depends on.
  ASSERT_TRUE(testing::run_capture("convert -seed 3 -size 1600x1000 plasma:fractal -blur 0x3 '" + made +
                                   "plasma.jpg' && convert -seed 9 -size 1000x1000 xc: +noise Random -blur 0x6 "
                                   "-normalize '" + made + "noise.png' && convert -size 1400x700 xc:gray60 \\( '" +
                                   (kPictures / "astronaut.png").string() + "' -resize 60% \\) -geometry +80+200 "
                                   "-composite \\( '" + kHopper.string() + "' -resize 50% \\) -geometry +800+150 "
                                   "-composite -depth 8 '" + made + "pair.png' && echo made")
                  .has_value());
  struct Case {
    fs::path picture;
    std::size_t faces;
  };
  // The zero rows guard against false detections on textures, print and objects, and "pair.png"
  // shows that two faces in one picture are counted separately, even at 60% and 50% of their size.
  const Case cases[] = {
      {kPictures / "astronaut.png", 1}, {kPictures / "coffee.png", 0}, {kPictures / "chelsea.png", 0},
      {kPictures / "rocket.jpg", 0}, {kPictures / "horse.png", 0}, {kPictures / "coins.png", 0},
      {kPictures / "motorcycle_left.png", 0}, {kPictures / "brick.png", 0}, {kPictures / "grass.png", 0},
      {kPictures / "gravel.png", 0}, {kPictures / "page.png", 0}, {kPictures / "text.png", 0},
      {kPictures / "hubble_deep_field.jpg", 0}, {kPictures / "retina.jpg", 0}, {kPictures / "moon.png", 0},
      {kPictures / "camera.png", 0}, {kPictures / "color.png", 0}, {kPictures / "logo.png", 0},
      {kHopper, 1}, {dir / "pair.png", 2}, {dir / "plasma.jpg", 0}, {dir / "noise.png", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(c.picture)) << c.picture;
    const auto found = faces_in(c.picture);
    std::string boxes;
    for (const FaceBox& f : found) {
      boxes += " " + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width) + "x" +
               std::to_string(f.height);
    }
    // Only the number of faces is compared. The boxes, such as " 80,200 90x90", are there to show
    // in a failure where the detector found something.
    EXPECT_EQ(found.size(), c.faces) << c.picture.filename() << ":" << boxes;
  }
}

}  // namespace
}  // namespace quorvanta::engines::vision
