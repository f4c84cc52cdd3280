// A camera-sized photograph (9504 x 6336, 60 megapixels) converts at the
// default limits: the road's working set is admitted from the header and the
// source streams from the file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::builtin_raster {
namespace {

using testing::TempDir;

TEST(CameraPhoto, SixtyMegapixelJpegConvertsToPngAtTheDefaultLimits) {
  TempDir dir;
  const auto path = dir / "big.jpg";
  // Grain over a gradient, as a sensor gives it: nothing the encoders can skip.
  const std::string made = fmt::format(
      "cd '{}' && vips gaussnoise n.v 9504 6336 --sigma 24 --mean 0 && vips xyz xy.v 9504 6336 && "
      "vips extract_band xy.v x.v 0 && vips linear x.v g.v 0.025 10 && vips add g.v n.v s.v && "
      "vips bandjoin 's.v s.v s.v' rgb.v && vips cast rgb.v c.v uchar && "
      "vips copy c.v big.jpg[Q=90] --interpretation srgb && rm -f *.v && echo ok",
      dir.path().string());
  if (testing::run_capture(made + " 2>&1").value_or("").find("ok") == std::string::npos) GTEST_SKIP() << "vips missing";
  install_builtin_raster_engine();
  testing::RasterJob job(testing::pin(path, "jpg"), "convert.jpg.png", dir.path());
  const BuiltinRasterEngine engine;
  auto output = engine.engine_run(job.plan(), job.context());
  ASSERT_TRUE(output.has_value()) << output.error().detail;
  const auto& report = std::get<core::ImageDetails>(std::get<core::StagedFileOutput>(*output).details).report;
  EXPECT_EQ(report.width, 9504U);
  EXPECT_EQ(report.height, 6336U);
  auto& staged = std::get<core::StagedFileOutput>(*output).file;
  const auto& custom = std::get<core::CustomValidator>(staged.validator);
  ASSERT_EQ(::lseek(staged.file.fd(), 0, SEEK_SET), 0);
  auto valid = custom.validator->validate(staged.file.fd(), staged.file.path(), core::IntakeLimits{}, {});
  EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error().detail);
}

}  // namespace
}  // namespace quorvanta::engines::builtin_raster
