// The AVIF, HEIF, JPEG XL and TIFF libraries, cairo, libcrypto and PDFium
// are opened on first use: a run that never touches such an image, draws
// nothing, hashes nothing and reads no PDF never maps them (nor their AV1,
// HEVC, Highway, pixman, X and poppler dependencies), a conversion that
// needs one still works, and a library that cannot be loaded fails the job
// that needed it, not the program. QV_<NAME>_SONAME: the sonames the
// programs open.
#include <gtest/gtest.h>

#include <fstream>

#include "core/imaging/pixel_image.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The dynamic loader's account of a run (LD_DEBUG=files) goes to its
// standard error, beside the program's own lines.
const std::vector<std::string> kLoaderTrace = {"LD_DEBUG=files"};

bool mapped(const CliRun& run, std::string_view library) { return run.err.find(library) != std::string::npos; }

TEST(CliCodecLoading, RunsWithoutImagesMapNoCodecDrawingOrPdfLibrary) {
  const TempDir dir;
  dir.write("notes.md", "# Notes\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nSome *words*.\n");
  const std::vector<std::string_view> libraries = {
      "libavif", "librav1e", "libSvtAv1Enc", "libgav1", "libaom",   "libdav1d", "libjxl",
      "libhwy",  "libheif",  "libde265",     "libx265", "libtiff",  "libLerc",  "libjbig",
      "libcairo", "libpixman", "libcrypto",  "libpdfium", "libpoppler"};
  const CliRun version = run_cli({"--version"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(version.exit_code, 0) << version.err;
  ASSERT_TRUE(mapped(version, "libc.so.6")) << "no loader trace: " << version.err;
  for (const std::string_view library : libraries) EXPECT_FALSE(mapped(version, library)) << library;
  // A conversion builds the engine registry; the engines that need those
  // libraries wait until an operation of theirs is reached.
  const CliRun markdown = run_cli({"run", "convert.md.html", "notes.md"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.html"));
  for (const std::string_view library : libraries) EXPECT_FALSE(mapped(markdown, library)) << library;
}

std::string loaded_line(std::string_view soname) {
  return "file=" + std::string(soname) + " [0];  dynamically loaded";
}

TEST(CliCodecLoading, ConversionsLoadTheirCodecLibraryWhenFirstNeeded) {
  const TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
  write_bytes(dir / "still.jxl", jxl_with_extra_channels(24, 16, {}));
  const CliRun to_heic = run_cli({"convert", "photo.png", "--to", "heic"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(to_heic.exit_code, 0) << to_heic.err;
  EXPECT_TRUE(mapped(to_heic, loaded_line(QV_HEIF_SONAME))) << to_heic.err;
  const CliRun to_avif = run_cli({"convert", "photo.png", "--to", "avif"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(to_avif.exit_code, 0) << to_avif.err;
  EXPECT_TRUE(mapped(to_avif, loaded_line(QV_AVIF_SONAME))) << to_avif.err;
  const CliRun from_heic = run_cli({"convert", "photo.heic", "--to", "tiff"}, dir.path());
  EXPECT_EQ(from_heic.exit_code, 0) << from_heic.err;
  const CliRun from_jxl = run_cli({"convert", "still.jxl", "--to", "png"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(from_jxl.exit_code, 0) << from_jxl.err;
  EXPECT_TRUE(mapped(from_jxl, loaded_line(QV_JXL_SONAME))) << from_jxl.err;
  const CliRun to_tiff = run_cli({"convert", "still.png", "--to", "tiff"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(to_tiff.exit_code, 0) << to_tiff.err;
  EXPECT_TRUE(mapped(to_tiff, loaded_line(QV_TIFF_SONAME))) << to_tiff.err;
  // The colour card is drawn on the canvas.
  const CliRun card = run_cli({"run", "tool.image.palette", "photo.png"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(card.exit_code, 0) << card.err;
  EXPECT_TRUE(mapped(card, loaded_line(QV_CAIRO_SONAME))) << card.err;
  const CliRun digest = run_cli({"run", "action.checksums", "photo.png"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(digest.exit_code, 0) << digest.err;
  EXPECT_TRUE(mapped(digest, loaded_line(QV_CRYPTO_SONAME))) << digest.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "photo.avif"));
  EXPECT_TRUE(std::filesystem::exists(dir / "photo.tiff"));
  EXPECT_TRUE(std::filesystem::exists(dir / "still.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "still.tiff"));
  EXPECT_TRUE(std::filesystem::exists(dir / "photo colors.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "photo.png.sha256"));
}

// A damaged library first in the search path: the program starts, runs what
// does not need it and fails only the conversions that do, in words.
TEST(CliCodecLoading, UnloadableCodecFailsOnlyTheConversionThatNeedsIt) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "libs");
  for (const char* soname : {QV_AVIF_SONAME, QV_HEIF_SONAME, QV_JXL_SONAME, QV_TIFF_SONAME, QV_CAIRO_SONAME}) {
    dir.write("libs/" + std::string(soname), "");
  }
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + (dir / "libs").string()};
  dir.write("notes.md", "# Notes\n");
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
  write_bytes(dir / "still.jxl", jxl_with_extra_channels(24, 16, {}));

  const CliRun markdown = run_cli({"run", "convert.md.html", "notes.md"}, dir.path(), env);
  EXPECT_EQ(markdown.exit_code, 0) << markdown.err;
  const auto unavailable = [&](const char* soname) {
    return "image codec is unavailable (" + (dir / "libs" / soname).string();
  };
  struct Case {
    std::vector<std::string> args;
    std::string words;        // in the error output; empty: no words checked
    std::string not_written;  // the output the job would have made
  };
  const std::vector<Case> cases = {
      {{"convert", "still.jxl", "--to", "png"}, unavailable(QV_JXL_SONAME), "still.png"},
      {{"convert", "photo.png", "--to", "avif"}, unavailable(QV_AVIF_SONAME), "photo.avif"},
      {{"convert", "photo.png", "--to", "heic"}, "", "photo.heic"},
      {{"convert", "photo.png", "--to", "tiff"}, unavailable(QV_TIFF_SONAME), "photo.tiff"},
      // Without cairo no canvas can be made: the colour card says so in its own words.
      {{"run", "tool.image.palette", "photo.png"}, "card: cannot allocate canvas", "photo colors.png"},
  };
  for (const Case& c : cases) {
    const CliRun run = run_cli(c.args, dir.path(), env);
    EXPECT_EQ(run.signal, 0) << c.not_written;
    EXPECT_NE(run.exit_code, 0) << c.not_written;
    if (!c.words.empty()) {
      EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / c.not_written));
  }
  const CliRun engines = run_cli({"engines"}, dir.path(), env);
  EXPECT_NE(engines.out.find("libheif unavailable (" + (dir / "libs" / QV_HEIF_SONAME).string()),
            std::string::npos)
      << engines.out;
}

}  // namespace
}  // namespace quorvanta::testing
