// The HEIF and JPEG XL libraries are opened on first use: a run that never
// touches such an image never maps them (nor their HEVC and Highway
// dependencies), a HEIC or JPEG XL conversion still works, and a library
// that cannot be loaded fails the job that needed it, not the program.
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

TEST(CliCodecLoading, RunsWithoutImagesMapNoJpegXlOrHeifCodec) {
  const TempDir dir;
  dir.write("notes.md", "# Notes\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nSome *words*.\n");
  const CliRun version = run_cli({"--version"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(version.exit_code, 0) << version.err;
  ASSERT_TRUE(mapped(version, "libc.so.6")) << "no loader trace: " << version.err;
  for (const std::string_view library : {"libjxl", "libhwy", "libheif", "libde265", "libx265"}) {
    EXPECT_FALSE(mapped(version, library)) << library;
  }
  // The registry's HEIC entry asks libheif which codecs it has, so a
  // conversion maps libheif; nothing asks libjxl.
  const CliRun markdown = run_cli({"run", "convert.md.html", "notes.md"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.html"));
  EXPECT_FALSE(mapped(markdown, "libjxl"));
  EXPECT_FALSE(mapped(markdown, "libhwy"));
}

TEST(CliCodecLoading, HeicAndJpegXlConversionsLoadTheirLibraryWhenFirstNeeded) {
  const TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
  write_bytes(dir / "still.jxl", jxl_with_extra_channels(24, 16, {}));
  const CliRun to_heic = run_cli({"convert", "photo.png", "--to", "heic"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(to_heic.exit_code, 0) << to_heic.err;
  EXPECT_TRUE(mapped(to_heic, "file=libheif.so.1 [0];  dynamically loaded")) << to_heic.err;
  const CliRun from_heic = run_cli({"convert", "photo.heic", "--to", "tiff"}, dir.path());
  EXPECT_EQ(from_heic.exit_code, 0) << from_heic.err;
  const CliRun from_jxl = run_cli({"convert", "still.jxl", "--to", "png"}, dir.path(), kLoaderTrace);
  ASSERT_EQ(from_jxl.exit_code, 0) << from_jxl.err;
  EXPECT_NE(from_jxl.err.find(" dynamically loaded"), std::string::npos);
  EXPECT_TRUE(mapped(from_jxl, "libjxl.so")) << from_jxl.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "photo.tiff"));
  EXPECT_TRUE(std::filesystem::exists(dir / "still.png"));
}

// A damaged library first in the search path: the program starts, runs what
// does not need it and fails only the conversions that do, in words.
TEST(CliCodecLoading, UnloadableCodecFailsOnlyTheConversionThatNeedsIt) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "libs");
  dir.write("libs/libjxl.so.0.7", "");
  dir.write("libs/libheif.so.1", "");
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + (dir / "libs").string()};
  dir.write("notes.md", "# Notes\n");
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
  write_bytes(dir / "still.jxl", jxl_with_extra_channels(24, 16, {}));

  const CliRun markdown = run_cli({"run", "convert.md.html", "notes.md"}, dir.path(), env);
  EXPECT_EQ(markdown.exit_code, 0) << markdown.err;
  const CliRun jxl = run_cli({"convert", "still.jxl", "--to", "png"}, dir.path(), env);
  EXPECT_EQ(jxl.signal, 0);
  EXPECT_NE(jxl.exit_code, 0);
  EXPECT_NE(jxl.err.find("image codec is unavailable (" + (dir / "libs/libjxl.so.0.7").string()),
            std::string::npos)
      << jxl.err;
  const CliRun heic = run_cli({"convert", "photo.png", "--to", "heic"}, dir.path(), env);
  EXPECT_EQ(heic.signal, 0);
  EXPECT_NE(heic.exit_code, 0);
  const CliRun engines = run_cli({"engines"}, dir.path(), env);
  EXPECT_NE(engines.out.find("libheif unavailable (" + (dir / "libs/libheif.so.1").string()), std::string::npos)
      << engines.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "still.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "photo.heic"));
}

}  // namespace
}  // namespace quorvanta::testing
