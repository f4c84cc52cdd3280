// `quorvanta recipe` and `quorvanta run tool.image.fit` end to end: every
// built-in recipe on a photo-like picture, read back with vipsheader and
// exiftool; the sRGB conversion against vips; refusals that leave the folder
// as it was.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/json/json_tree.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Finds a key by linear search; the first match wins and a missing key gives null. Callers
// dereference the result at once for keys that must be there, and test it for optional ones such
// as target_bytes. The pointer reaches into object, so the parsed tree has to outlive it.
const core::JsonValue* member(const core::JsonValue& object, std::string_view key) {
  for (const auto& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Gradients with a few flat shapes: compresses like a photo, unlike noise.
core::PixelImage photo_like(std::uint32_t w, std::uint32_t h) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, w, h);
  auto& b = image.bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Widened before multiplying, so the byte index is computed in size_t and not in 32 bits.
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      // Subtracting a double turns x into a double too, so the difference may go below zero. On a
      // 200 x 200 picture the disc is centred on (80, 110) with radius 40, and the bar covers rows
      // 161 to 169.
      const double dx = x - w * 0.4;
      const double dy = y - h * 0.55;
      const bool disc = dx * dx + dy * dy < (w * 0.2) * (w * 0.2);
      const bool bar = y > h * 0.8 && y < h * 0.85;
      b[i] = static_cast<std::uint8_t>(disc ? 220 : x * 255 / w);
      b[i + 1] = static_cast<std::uint8_t>(bar ? 30 : y * 255 / h);
      // The sine swings between 68 and 188, so the value fits a byte without clamping.
      b[i + 2] = static_cast<std::uint8_t>(disc ? 40 : 128 + std::sin(x * 0.01) * 60);
    }
  }
  return image;
}

// A file that cannot be opened gives an empty string, so the failure shows up in the caller's
// checks and not here.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FitCliTest, EveryBuiltInRecipeWritesItsCanvas) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(4000, 4000), "jpg");
  const auto original = file_bytes(dir / "photo.jpg");
  const CliRun listing = run_cli({"recipes", "--json"}, dir.path());
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  const auto recipes = core::read_json_tree(listing.out);
  ASSERT_TRUE(recipes.has_value());
  // Byte targets and strictness come from the embedded recipe data.
  const auto data = core::read_json_tree(read_text(std::filesystem::path(QV_SOURCE_DIR) / "core/data/recipes.json"));
  ASSERT_TRUE(data.has_value());
  // The listing supplies the ids and canvas sizes, and the data file supplies the parameters of
  // each recipe's first step. The two are joined by id.
  const auto& listed = member(*recipes, "recipes")->items;
  ASSERT_FALSE(listed.empty());
  for (const core::JsonValue& recipe : listed) {
    const std::string id = member(recipe, "id")->text;
    SCOPED_TRACE(id);
    const core::JsonValue* params = nullptr;
    for (const auto& r : member(*data, "recipes")->items) {
      if (member(r, "id")->text == id) params = member(member(r, "steps")->items.at(0), "params");
    }
    ASSERT_NE(params, nullptr);
    const CliRun run = run_cli({"recipe", id, "photo.jpg"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output is named after the source plus the recipe's suffix: a suffix of "square" gives
    // "photo square.jpg".
    const auto out = dir / ("photo " + member(*params, "suffix")->text + ".jpg");
    ASSERT_TRUE(std::filesystem::exists(out)) << run.out;
    const auto header = run_capture("vipsheader '" + out.string() + "'");
    ASSERT_TRUE(header.has_value());
    auto width = member(*member(recipe, "canvas"), "width")->integer;
    auto height = member(*member(recipe, "canvas"), "height")->integer;
    if (member(*params, "fit")->text == "inside") {  // the canvas is the box; the square photo shrinks into it
      // A square photo in a box is bound by the shorter side and is never enlarged past its own
      // 4000. A box of 2800 x 16384 would give 2800 x 2800.
      width = height = std::min<std::int64_t>({width, height, 4000});
    }
    EXPECT_NE(header->find(std::to_string(width) + "x" + std::to_string(height)), std::string::npos) << *header;
    const auto size = std::filesystem::file_size(out);
    const core::JsonValue* target = member(*params, "target_bytes");
    const core::JsonValue* strict = member(*params, "strict");
    // Without strict the target is a goal that the result may miss, so the size is checked just
    // for strict recipes.
    if (target != nullptr && strict != nullptr && strict->boolean) {
      EXPECT_LE(size, static_cast<std::uint64_t>(target->integer));
    }
    EXPECT_NE(run.out.find(std::to_string(width) + " × " + std::to_string(height) + " px · JPEG quality "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Source metadata was not copied."), std::string::npos) << run.out;
    // Asks for four tag groups by name; exiftool prints a line per tag found, so empty output
    // means that none of the four is present.
    const auto tags = run_capture("exiftool -s -EXIF:all -XMP:all -IPTC:all -ICC_Profile:all '" + out.string() + "'");
    ASSERT_TRUE(tags.has_value());
    EXPECT_EQ(*tags, "");
    // Removed so that the next recipe starts from the photo alone and exists() cannot be satisfied
    // by an earlier recipe's file.
    std::filesystem::remove(out);
  }
  EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
}

TEST(FitCliTest, SquarePhotoRecipeMeetsItsLimit) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(3000, 2000), "jpg");
  const CliRun run = run_cli({"recipe", "square-photo", "photo.jpg"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "photo square.jpg";
  // The captured text keeps the line break that vipsheader prints. A command that failed gives no
  // value, which is unequal as well.
  EXPECT_EQ(run_capture("vipsheader -f width '" + out.string() + "'"), "1080\n");
  EXPECT_EQ(run_capture("vipsheader -f height '" + out.string() + "'"), "1080\n");
  EXPECT_LE(std::filesystem::file_size(out), 1900000U);
}

// A wide-gamut PNG converted to sRGB matches vips icc_transform within 2 levels.
TEST(FitCliTest, WideGamutSourceIsConvertedLikeVips) {
  TempDir dir;
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const auto profile = save_icc_profile(cmsCreateRGBProfile(&white, &primaries, curves));
  // The three channels share one curve, so it is freed once, after the profile has been written
  // out.
  cmsFreeToneCurve(gamma);
  write_bytes(dir / "wide.icc", profile);
  write_image(dir / "flat.png", photo_like(200, 200), "png");
  // Builds the source and the reference with vips: the flat pixels go through Lab into the wide
  // profile, which is embedded in wide.png, and ref.png is vips's own conversion of that file to
  // sRGB. The commands are chained, so a failure in one fails the assertion.
  ASSERT_TRUE(run_capture("cd '" + dir.path().string() +
                          "' && vips icc_import flat.png lab.v --input-profile wide.icc --embedded=false"
                          " && vips icc_export lab.v wide.png --output-profile wide.icc"
                          " && vips icc_transform wide.png ref.png srgb --embedded && rm lab.v flat.png")
                  .has_value());
  // The canvas equals the picture's size and PNG is lossless, so there is nothing to crop or scale
  // and the differences measured below come from the colour conversion.
  const CliRun run = run_cli({"run", "tool.image.fit", "--param", "width=200", "--param", "height=200", "--param",
                              "format=png", "wide.png"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("Color profile not used"), std::string::npos) << run.out;
  // Takes the first three bands, leaving out an alpha band if there is one, and reduces the
  // absolute difference to its single largest value.
  const auto stats = run_capture("cd '" + dir.path().string() +
                                 "' && vips extract_band 'wide fitted.png' a.v 0 --n 3 && vips subtract a.v ref.png "
                                 "d.v && vips abs d.v e.v && vips max e.v");
  ASSERT_TRUE(stats.has_value());
  EXPECT_LE(std::stod(*stats), 2.0);
}

TEST(FitCliTest, RefusalsWriteNothingAndLeaveTheSource) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(600, 400), "jpg");
  // Starts like a JPEG but stops after 12 bytes, so it holds no picture to decode.
  write_bytes(dir / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1});
  const auto original = file_bytes(dir / "photo.jpg");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;
  };
  // Exit code 1 stands for a job that failed and 2 for options that were refused. Setting
  // quality=60 alone is enough for the latter, because the default quality_min lies above it.
  const Case cases[] = {
      {"enlarge", {"run", "tool.image.fit", "photo.jpg"}, 1,
       "enlarge: This photo is 600 × 400 px, smaller than 1080 × 1080 px. Allow enlarging, or fit inside instead."},
      {"blur pad over a broken source",
       {"run", "tool.image.fit", "--param", "fit=pad", "--param", "pad=blur", "broken.jpg"}, 1, "broken.jpg"},
      {"over a strict limit",
       {"run", "tool.image.fit", "--param", "fit=inside", "--param", "target_bytes=500", "photo.jpg"}, 1,
       "Couldn't get this photo under 500 B ("},
      {"quality order", {"run", "tool.image.fit", "--param", "quality=60", "photo.jpg"}, 2,
       "must not exceed quality"},
      {"broken source", {"run", "tool.image.fit", "--param", "fit=inside", "broken.jpg"}, 1, "broken.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = run_cli(c.args, dir.path());
    EXPECT_EQ(run.exit_code, c.exit) << run.out << run.err;
    // Messages go to the error stream and are matched as a part of it, since some cases give just
    // the file name or the start of a sentence.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"broken.jpg", "photo.jpg"}));
    EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
  }
}

}  // namespace
}  // namespace quorvanta::testing
