// HEIC, AVIF and QR reading through the built quorvanta executable: each
// refuses with the sentence of the missing system service and leaves the
// folder as it was.
#include <gtest/gtest.h>

#include "core/json/json_tree.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

TEST(HeicQrCliTest, PlatformOnlyFeaturesAnswerInTheirOwnWords) {
  TempDir dir;
  // A HEIC header: an `ftyp` box of brand heic, then filler.
  std::vector<std::uint8_t> heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                                    'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  heic.resize(256, 0);
  write_bytes(dir / "photo.heic", heic);
  write_image(dir / "code.png", pattern_image(core::PixelLayout::Rgb8, 64, 64), "png");
  ASSERT_TRUE(run_capture("cd '" + dir.path().string() + "' && avifenc code.png image.avif >/dev/null 2>&1 && echo made")
                  .has_value());
  ASSERT_TRUE(std::filesystem::exists(dir / "image.avif"));
  const std::vector<std::string> files = {"code.png", "image.avif", "photo.heic"};
  std::vector<std::vector<std::uint8_t>> originals;
  for (const auto& f : files) originals.push_back(file_bytes(dir / f));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* ending;
  };
  const Case cases[] = {
      {"HEIC source", {"convert", "photo.heic", "--to", "png"},
       "HEIC requires macOS ImageIO; choose PNG or JPEG on this OS"},
      {"AVIF source", {"convert", "image.avif", "--to", "png"}, "Opening AVIF files is planned for Windows and Linux"},
      {"QR reading", {"run", "tool.image.decode_qr", "code.png"},
       "QR and barcode reading needs macOS and Apple Vision. HEIC, SVG and AVIF decoding is not available in the "
       "image pipeline."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = run_cli(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    std::string err = run.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    EXPECT_TRUE(err.ends_with(c.ending)) << run.err;
    EXPECT_EQ(dir.listing(), files);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(file_bytes(dir / files[i]), originals[i]);
  }
  const CliRun engines = run_cli({"engines"}, dir.path());
  EXPECT_NE(engines.out.find("ImageIO (macOS), HEIC quality 0.8, runtime AVIF decoding"), std::string::npos);
  const CliRun listing = run_cli({"operations", "--json"}, dir.path());
  ASSERT_EQ(listing.exit_code, 0);
  EXPECT_NE(listing.out.find("\"engine_note\": \"Opening AVIF files is planned for Windows and Linux\""),
            std::string::npos);
}

}  // namespace
}  // namespace quorvanta::testing
