/*
 * Checks how one source file and a target format become a conversion plan, or a refusal with an
 * exact kind, operation and detail. The fixture holds the five arguments of plan_conversion, and a
 * test edits those it cares about before calling plan() again. Engine lookup goes through a
 * process-wide image engine factory, which the fixture installs before each test and clears
 * afterwards.
 */
#include "core/plan/conversion_plan.h"

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "core/format/format_table.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

std::shared_ptr<const Engine> image_engine() {
  // A row can be in the catalog and still have no engine, and leaving out this one id creates that
  // case. Refusals reaches it by switching the input to HEIC.
  std::vector<std::string> ids;
  // Every conversion of the domain but HEIC to PNG, which no engine serves here.
  for (const OperationRecord* row : operations_in_domain(domain::kImageConversion)) {
    if (row->id != "convert.heic.png") ids.emplace_back(row->id);
  }
  return std::make_shared<testing::TestEngine>("image-builtin", EngineDomain::ImageConversion, ids);
}

class ConversionPlanTest : public ::testing::Test {
 protected:
  // The defaults describe a plan that succeeds, so a refusal in a test comes from the field that
  // test changed.
  ConversionPlanTest() {
    set_builtin_image_engine_factory(&image_engine);
    input_.path = dir_.write("a.jpg", "x");
    input_.file_name = "a.jpg";
    input_.is_regular = true;
    input_.format = known_format_id("jpg");
  }
  ~ConversionPlanTest() override { set_builtin_image_engine_factory(nullptr); }

  Result<ConversionPlan> plan(FormatId target = known_format_id("png")) {
    return plan_conversion(input_, target, options_, destination_, conversions_);
  }

  testing::TempDir dir_;
  IntakeRecord input_;
  ConversionOptions options_;
  std::optional<std::filesystem::path> destination_;
  // The second route points at an id the catalog lacks, so JPEG to BMP is found here and then
  // fails as undeclared. WEBP has no route at all and fails one step earlier, with a different
  // detail.
  std::vector<DirectedConversion> conversions_{
      {"convert.jpg.png", known_format_id("jpg"), known_format_id("png")},
      {"convert.jpg.nowhere", known_format_id("jpg"), known_format_id("bmp")},
      {"convert.heic.png", known_format_id("heic"), known_format_id("png")},
  };
};

TEST_F(ConversionPlanTest, PlansTheDirectedConversion) {
  auto planned = plan();
  ASSERT_TRUE(planned) << error_text(planned.error());
  EXPECT_EQ(planned->operation_id, "convert.jpg.png");
  // destination_ is empty here, so the plan falls back to the folder of the source file.
  EXPECT_EQ(planned->destination, dir_.path());
  EXPECT_EQ(planned->target, known_format_id("png"));
}

TEST_F(ConversionPlanTest, QualityBounds) {
  // 0 and 101 lie one step outside the accepted range, 1 and 100 on its edges.
  for (int quality : {0, 1, 100, 101}) {
    options_.quality = static_cast<std::uint8_t>(quality);
    auto planned = plan();
    if (quality == 1 || quality == 100) {
      EXPECT_TRUE(planned) << quality;
    } else {
      expect_error(planned, ErrorKind::InvalidOptions, "plan conversion",
                   "quality must be 1..=100 and limits must be positive");
    }
  }
}

TEST_F(ConversionPlanTest, Refusals) {
  expect_error(plan(known_format_id("webp")), ErrorKind::UnsupportedConversion, "plan conversion",
               "no directed conversion exists");
  expect_error(plan(known_format_id("bmp")), ErrorKind::UnsupportedConversion, "plan conversion",
               "operation is not declared");
  // Fields changed from here on stay changed for later calls, so each step has to undo whatever
  // would fail first.
  input_.format = known_format_id("heic");
  expect_error(plan(), ErrorKind::UnsupportedConversion, "plan conversion",
               "operation engine is unavailable");
  input_.format = known_format_id("jpg");
  // 536870913 bytes, one more than the limit.
  input_.size = (512ull << 20) + 1;
  expect_error(plan(), ErrorKind::LimitsExceeded, "plan conversion",
               "input exceeds max_input_bytes plan size limit (536870912 bytes)");
  input_.size = 1;
  input_.path = "/";
  expect_error(plan(), ErrorKind::OutputNotWritable, "plan conversion", "source has no parent");
  // The path is still "/", yet the missing format is reported, so the format is checked before the
  // parent folder. The last case likewise shows the directory check running before the format
  // check.
  input_.format.reset();
  expect_error(plan(), ErrorKind::UnsupportedInput, "plan conversion", "input format is unknown");
  input_.is_directory = true;
  expect_error(plan(), ErrorKind::UnsupportedInput, "plan conversion",
               "directories cannot enter image codecs");
}

}  // namespace
}  // namespace quorvanta::core
