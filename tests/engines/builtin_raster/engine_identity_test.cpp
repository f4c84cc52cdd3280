/*
 * Checks what the built-in raster engine announces and which jobs its planner accepts, without
 * decoding a picture: the input files hold only the byte "x". The descriptor is compared with a
 * table of conversions, the row filter is tried on a catalogue record, and the parameterised
 * planning test passes a job to plan_builtin_conversion and compares either the error text or the
 * planned values. Operations are looked up in the catalogue, so a case names one by its id.
 */
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::builtin_raster {
namespace {

using testing::TempDir;

TEST(BuiltinRasterIdentity, DeclaresTheThirtyOneConversionsWithTheirNotes) {
  const BuiltinRasterEngine engine;
  EXPECT_EQ(engine.engine_id(), "builtin-raster");
  EXPECT_EQ(engine.engine_domain(), core::EngineDomain::ImageConversion);
  const core::EngineDescriptor descriptor = engine.engine_describe();
  EXPECT_EQ(descriptor.display, "builtin-raster (workspace codecs)");
  std::set<std::string, std::less<>> expected;
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"jpg", {"png", "webp", "tiff", "avif", "bmp"}},  {"png", {"jpg", "webp", "tiff", "avif", "bmp"}},
      {"webp", {"jpg", "png", "tiff", "avif", "bmp"}},  {"tiff", {"jpg", "png", "webp", "avif", "bmp"}},
      {"bmp", {"jpg", "png", "webp", "tiff", "avif"}},  {"jxl", {"webp", "jpg", "png", "tiff", "avif", "bmp"}}};
  // Five inputs with five outputs and jxl with six give 5 * 5 + 6 = 31 ids. The sets are compared
  // whole, so an extra operation fails the test just as a missing one does.
  for (const auto& [input, outputs] : table) {
    for (const auto& output : outputs) expected.insert("convert." + input + "." + output);
  }
  EXPECT_EQ(descriptor.operations, expected);
  EXPECT_FALSE(descriptor.operations.contains("convert.heic.png"));
  EXPECT_FALSE(descriptor.operations.contains("convert.jpg.heic"));

  EXPECT_EQ(descriptor.notes.at("convert.tiff.webp"),
            "TIFF: first page/IFD only; extra pages are not converted; lossless only");
  // Only the start is fixed, so the rest of the AVIF remark may change its wording.
  EXPECT_TRUE(descriptor.notes.at("convert.tiff.avif")
                  .starts_with("TIFF: first page/IFD only; extra pages are not converted; AVIF encoding is slow"));
  EXPECT_EQ(descriptor.notes.at("convert.jpg.webp"), "lossless only");
  // A conversion with nothing to remark has no key at all, rather than an empty note.
  EXPECT_FALSE(descriptor.notes.contains("convert.jpg.png"));
}

TEST(BuiltinRasterIdentity, FilterRefusesASameFormatRow) {
  core::OperationRecord record = *core::find_operation("convert.png.jpg");
  ASSERT_TRUE(serves_builtin_conversion(record));
  // Only the output format changes on a record that was accepted just before, so nothing else can
  // cause the refusal.
  record.output_format.fixed = "png";
  EXPECT_FALSE(serves_builtin_conversion(record));
}

// An unset quality or background is left out of the job's parameters, so the planner's own default
// shows. When an error text is set, the two planned fields are not read.
struct PlanCase {
  std::string operation;
  std::optional<core::ParamValue> quality;
  std::optional<core::ParamValue> background;
  std::string error;  // empty: planned
  std::uint8_t quality_planned = 0;
  core::Rgb background_planned = core::kWhite;
};

class BuiltinRasterPlanning : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BuiltinRasterPlanning, PlansOrRefuses) {
  install_builtin_raster_engine();
  const PlanCase& c = GetParam();
  TempDir dir;
  // The operation's first accepted format names both the file and its pinned format, which keeps
  // the job consistent with its operation.
  const std::string input_format(core::find_operation(c.operation)->selector.formats.front().as_str());
  const auto path = dir.write("in." + input_format, "x");
  core::PlannedJob job;
  job.inputs = {testing::pin(path, input_format)};
  job.destination = dir.path();
  job.operation = core::find_operation(c.operation);
  if (c.quality) job.params.emplace("quality", *c.quality);
  if (c.background) job.params.emplace("background", *c.background);
  auto plan = plan_builtin_conversion(job);
  if (!c.error.empty()) {
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().detail, c.error);
    return;
  }
  ASSERT_TRUE(plan.has_value()) << plan.error().detail;
  EXPECT_EQ(plan->quality, c.quality_planned);
  EXPECT_EQ(plan->background, c.background_planned);
  EXPECT_EQ(plan->output_format.as_str(), job.operation->output_format.fixed);
}

// A quality of 300 would turn into 44 and pass if it were narrowed to the plan's 8 bits before the
// range check. A background given as text is no error but leaves white. Without a quality
// parameter AVIF plans 80, while JPEG and PNG plan 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltinRasterPlanning,
    ::testing::Values(
        PlanCase{"convert.png.jpg", core::ParamValue::of_int(0), {}, "quality must be 1..=100 and limits must be positive"},
        PlanCase{"convert.png.jpg", core::ParamValue::of_int(300), {}, "invalid JPEG quality"},
        PlanCase{"convert.png.jpg", core::ParamValue::of_int(55), core::ParamValue::of_color({1, 2, 3}), "", 55, {1, 2, 3}},
        PlanCase{"convert.bmp.jpg", core::ParamValue::of_int(0), {}, "quality must be 1..=100"},
        PlanCase{"convert.bmp.jpg", core::ParamValue::of_int(101), {}, "quality must be 1..=100"},
        PlanCase{"convert.bmp.jpg", {}, core::ParamValue::of_text("red"), "", 90, core::kWhite},
        PlanCase{"convert.bmp.avif", {}, {}, "", 80, core::kWhite},
        PlanCase{"convert.tiff.png", {}, {}, "", 90, core::kWhite}));

TEST(BuiltinRasterPlanningRefusal, ServesNoOtherOperation) {
  TempDir dir;
  core::PlannedJob job;
  job.inputs = {testing::pin(dir.write("a.heic", "x"), "heic")};
  job.destination = dir.path();
  job.operation = core::find_operation("convert.heic.png");
  // The catalogue knows this operation, so the refusal below is the planner's own and not a failed
  // lookup.
  ASSERT_NE(job.operation, nullptr);
  auto plan = plan_builtin_conversion(job);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error().kind, core::ErrorKind::UnsupportedConversion);
  EXPECT_EQ(plan.error().detail, "unsupported image operation");
}

}  // namespace
}  // namespace quorvanta::engines::builtin_raster
