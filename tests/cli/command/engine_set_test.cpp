// The tool's registry configuration: no bundle locations beside the
// executable, OCR locations from the environment.
#include <cstdlib>

#include <gtest/gtest.h>

#include "cli/command/engine_set.h"
#include "core/catalog/operation_catalog.h"

namespace quorvanta::cli {
namespace {

// The three variables cover the three states a location can be in: set to a path, set but empty,
// and not set at all. The last two must both leave the field empty.
TEST(CliEngineSet, TakesLocationsFromTheEnvironmentOnly) {
  ::setenv("QUORVANTA_TESSERACT", "/opt/ocr/tesseract", 1);
  ::setenv("QUORVANTA_TESSDATA", "", 1);
  ::unsetenv("QUORVANTA_OCR_HELPER");
  // The variables are process-wide, so they are cleared straight after this call and before the
  // first check; a failing ASSERT then cannot leave them set for other tests. The configuration
  // must hold its own values by that point.
  const engines::registry::EngineConfig config = cli_engine_config();
  ::unsetenv("QUORVANTA_TESSERACT");
  ::unsetenv("QUORVANTA_TESSDATA");
  EXPECT_FALSE(config.ffmpeg.probe.candidate_path) << "no FFmpeg beside the executable";
  EXPECT_FALSE(config.pdf.configured_path);
  EXPECT_TRUE(config.pdf.use_environment);
  ASSERT_TRUE(config.pdf.default_path) << "libpdfium.so beside the executable";
  EXPECT_EQ(config.pdf.default_path->filename(), "libpdfium.so");
  EXPECT_EQ(config.ocr.tesseract_program, std::filesystem::path("/opt/ocr/tesseract"));
  EXPECT_FALSE(config.ocr.tessdata_dir) << "an empty variable names nothing";
  EXPECT_FALSE(config.ocr.helper_program);
  EXPECT_TRUE(config.actions.clipboard_service);
}

TEST(CliEngineSet, RegistryRunsTheBuiltInConversions) {
  const core::EngineRegistry registry = build_cli_engine_registry();
  const core::OperationRecord* png_to_jpg = core::find_operation("convert.png.jpg");
  // This has to be an ASSERT, since the next line dereferences the record.
  ASSERT_NE(png_to_jpg, nullptr);
  EXPECT_NE(core::find_engine_for_operation(registry, *png_to_jpg), nullptr);
}

}  // namespace
}  // namespace quorvanta::cli
