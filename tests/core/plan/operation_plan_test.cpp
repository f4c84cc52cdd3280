/*
 * Checks how an operation id, a selection and options turn into an operation plan, and how that
 * plan splits into jobs. The fixture creates small real files, describes them in intake records
 * and plans them against a registry in which test engines serve the catalog rows. Tests change
 * options_ or registry_ between calls to plan(), and since those changes last until the test ends,
 * some steps put the defaults back. Refusals are compared by kind, operation and detail, and in
 * several cases by path, because the path tells the user which input was at fault.
 */
#include "core/plan/operation_plan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/output/output_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;

// A registry with one test engine per domain serving every catalog row of it.
EngineRegistry full_test_registry() {
  EngineRegistry registry = empty_engine_registry();
  // The loop counter is cast straight to EngineDomain, so the domains numbered 0 to 9 get an
  // engine. A domain above 9 would have none in this registry, and the upper bound has to grow
  // with the enum.
  for (std::uint8_t d = 0; d <= 9; ++d) {
    std::vector<std::string> ids;
    for (const OperationRecord* row : operations_in_domain(d)) ids.emplace_back(row->id);
    register_engine(registry, std::make_shared<testing::TestEngine>(
                                  "test-" + std::to_string(d), static_cast<EngineDomain>(d), ids));
  }
  return registry;
}

class PlanTest : public ::testing::Test {
 protected:
  // An intake record for a file that exists in `folder` of the temporary dir.
  IntakeRecord input(const std::string& relative, std::optional<std::string_view> format,
                     std::uint64_t size = 10) {
    // The file on disk holds one byte whatever `size` says. Limit tests can therefore claim 600
    // MiB without writing it, and the planner's answer rests on the record. The parent folders are
    // made first because names such as "one/a.pdf" reach into subfolders.
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    dir_.write(relative, "x");
    IntakeRecord record;
    record.path = path;
    record.file_name = path.filename();
    record.size = size;
    record.is_regular = true;
    // Without a format the record stays unidentified, which differs from having an unsupported
    // format.
    if (format) record.format = canonical_format_id(*format);
    return record;
  }

  Result<OperationPlan> plan(std::string_view id, std::vector<IntakeRecord> selection,
                             ParamMap params = {}) {
    // options_ and registry_ are read at the time of the call, so a test can change either between
    // two plans.
    return plan_operation(id, std::move(selection), std::move(params), options_, registry_);
  }

  testing::TempDir dir_;
  PlanOptions options_;
  EngineRegistry registry_ = full_test_registry();
};

TEST_F(PlanTest, EmptySelectionFailsArityWithAnEmptyPath) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"convert.jpg.png", "convert.jpg.png needs at least one file (got 0)"},
      {"tool.image.crop", "tool.image.crop needs exactly one file (got 0)"},
      {"tool.pdf.merge", "tool.pdf.merge needs at least 2 files (got 0)"},
      {"action.copy_path", "action.copy_path needs at least one file (got 0)"},
  };
  // An empty selection is refused with the words for that operation's arity, and the planner has
  // no input to blame, so the error path stays empty.
  for (const auto& [id, detail] : cases) {
    auto result = plan(id, {});
    expect_error(result, ErrorKind::UnsupportedConversion, "plan operation", std::string(detail));
    EXPECT_EQ(result.error().path, std::filesystem::path());
    // No path was involved, so the message names none.
    EXPECT_EQ(error_text(result.error()), fmt::format("plan operation: UnsupportedConversion: {}", detail));
  }
  // Too many files fail through the same arity check, now counting 2.
  expect_error(plan("tool.image.crop", {input("a.jpg", "jpg"), input("b.jpg", "jpg")}),
               ErrorKind::UnsupportedConversion, "plan operation",
               "tool.image.crop needs exactly one file (got 2)");
  expect_error(plan("convert.jpg.nope", {input("a.jpg", "jpg")}), ErrorKind::UnsupportedConversion,
               "plan operation", "unknown operation: convert.jpg.nope");
}

TEST_F(PlanTest, MixedSelectionMapsToTheCommonTarget) {
  auto mixed = plan("convert.jpg.png", {input("a.jpg", "jpg"), input("b.webp", "webp")});
  // The requested id takes JPEG only. For the WEBP entry the planner looks for another conversion
  // row with the same output format, so operations[i] can differ from the requested operation and
  // belongs to input i.
  ASSERT_TRUE(mixed) << error_text(mixed.error());
  ASSERT_EQ(mixed->operations.size(), 2U);
  const OperationRecord& webp = *mixed->operations[1];
  EXPECT_EQ(webp.op_class, OperationClass::Convert);
  EXPECT_EQ(webp.output_format, mixed->operation->output_format);
  EXPECT_TRUE(selector_accepts(webp.selector, canonical_format_id("webp"), false));
  // The first catalog row with that output wins.
  EXPECT_EQ(webp.id,
            common_target_for_entry(*mixed->operation, canonical_format_id("webp"), false)->id);
  // Compares pointers, so the plan must refer to the catalog row itself and not to an equal copy.
  EXPECT_EQ(mixed->operations[0],
            common_target_for_entry(*mixed->operation, canonical_format_id("jpg"), false));

  // One entry without a route to the target refuses the whole selection, and the path names that
  // entry, not the first one.
  auto with_pdf = plan("convert.jpg.png", {input("a.jpg", "jpg"), input("b.zip", "zip")});
  expect_error(with_pdf, ErrorKind::UnsupportedConversion, "plan operation",
               "no directed conversion to the common target");
  EXPECT_EQ(with_pdf.error().path, dir_ / "b.zip");

  // The same WEBP file that passed as second input fails as first: the first input must fit the
  // requested operation itself, and the mapping to a common target helps only later entries.
  expect_error(plan("convert.jpg.png", {input("b.webp", "webp")}), ErrorKind::UnsupportedConversion,
               "plan operation", "operation must accept the first selected input");
  auto pdf_crop = plan("tool.image.crop", {input("a.pdf", "pdf")});
  ASSERT_FALSE(pdf_crop.has_value());
  EXPECT_EQ(pdf_crop.error().kind, ErrorKind::UnsupportedConversion);
  // Only the start and end are checked, so the list of formats in between can follow the catalog
  // without breaking this test.
  EXPECT_TRUE(pdf_crop.error().detail.starts_with("tool.image.crop takes ")) << pdf_crop.error().detail;
  EXPECT_TRUE(pdf_crop.error().detail.ends_with(" images")) << pdf_crop.error().detail;
  EXPECT_EQ(pdf_crop.error().path, dir_ / "a.pdf");
}

TEST_F(PlanTest, SelectorRules) {
  // The image category in this selector and the next has no effect on them: `any` takes a file
  // with no known format, and `folders` takes a folder.
  const Selector folders{SelectorKind::FoldersOnly, {}, FormatCategory::Image};
  const Selector any{SelectorKind::AnyFile, {}, FormatCategory::Image};
  const Selector images{SelectorKind::Category, {}, FormatCategory::Image};
  static constexpr FormatId kPages[] = {known_format_id("pages"), known_format_id("png")};
  const Selector listed{SelectorKind::Formats, kPages, FormatCategory::Image};
  EXPECT_TRUE(selector_accepts(folders, std::nullopt, true));
  EXPECT_FALSE(selector_accepts(folders, std::nullopt, false));
  EXPECT_TRUE(selector_accepts(any, std::nullopt, false));
  EXPECT_FALSE(selector_accepts(any, std::nullopt, true));
  EXPECT_TRUE(selector_accepts(images, canonical_format_id("bmp"), false));
  // A category needs a known format to compare, so an unidentified file is refused here although
  // `any` takes it.
  EXPECT_FALSE(selector_accepts(images, std::nullopt, false));
  // A Pages document may be a folder on disk, so a listed format can be accepted for a directory.
  // PNG stands in the same list but is refused as a folder: being listed is not enough.
  EXPECT_TRUE(selector_accepts(listed, canonical_format_id("pages"), true));
  EXPECT_FALSE(selector_accepts(listed, canonical_format_id("png"), true));
  EXPECT_TRUE(selector_accepts(listed, canonical_format_id("png"), false));
}

TEST_F(PlanTest, AvailabilityLimitsAndSizes) {
  registry_.platform_class = 3;  // a platform that supports nothing
  expect_error(plan("convert.heic.png", {input("a.heic", "heic")}),
               ErrorKind::UnsupportedConversion, "plan operation",
               "convert.heic.png: Unavailable { reason: PlatformUnsupported }");
  // Replacing the registry also drops the platform_class set above. With no engines registered,
  // the reason changes from PlatformUnsupported to NotImplemented.
  registry_ = empty_engine_registry();
  expect_error(plan("tool.image.crop", {input("a.jpg", "jpg")}), ErrorKind::UnsupportedConversion,
               "plan operation", "tool.image.crop: Unavailable { reason: NotImplemented }");
  // Restores the engines, since an unavailable operation would hide the limit errors tested next.
  registry_ = full_test_registry();

  // A zero limit is a mistake in the options and not in an input, so the error carries no path.
  options_.limits.max_image_side = 0;
  auto zero = plan("tool.image.crop", {input("a.jpg", "jpg")});
  expect_error(zero, ErrorKind::InvalidOptions, "plan operation", "limits must be positive");
  EXPECT_EQ(zero.error().path, std::filesystem::path());
  options_.limits = IntakeLimits{};

  // 600 MiB is 629145600 bytes, above the image bound of 536870912. The video tool accepts the
  // same size, so the bound depends on the operation.
  const std::uint64_t big = 600ull << 20;
  EXPECT_TRUE(plan("tool.video.compress", {input("v.mp4", "mp4", big)}));
  auto image = plan("tool.image.crop", {input("a.jpg", "jpg", big)});
  expect_error(image, ErrorKind::LimitsExceeded, "plan operation",
               "input exceeds max_input_bytes plan size bound (536870912 bytes)");
  EXPECT_EQ(image.error().path, dir_ / "a.jpg");
  // Moving or checksumming a file streams it: no decoder bound applies.
  const std::uint64_t huge = 4ull << 30;
  EXPECT_TRUE(plan("action.checksums", {input("v.mp4", "mp4", huge)}));
  EXPECT_TRUE(plan("action.move", {input("v.mp4", "mp4", huge)}));
}

TEST_F(PlanTest, FoldersAreNeverSizeChecked) {
  IntakeRecord folder;
  folder.path = dir_.path();
  folder.file_name = folder.path.filename();
  folder.is_directory = true;
  // The largest 64-bit value exceeds any limit, so the plan can succeed only if the size of a
  // folder is ignored.
  folder.size = ~0ull;
  EXPECT_TRUE(plan("tool.archive.compress", {folder}));
}

TEST_F(PlanTest, OrderMustCoverTheSelectionAndChoosesTheMergedDestination) {
  std::vector<IntakeRecord> pdfs{input("one/a.pdf", "pdf"), input("two/b.pdf", "pdf"),
                                 input("three/c.pdf", "pdf")};
  ParamMap short_order;
  // Two positions for three inputs leave one file out, so the order is refused instead of merging
  // a part of the selection.
  short_order.emplace("order", ParamValue::of_order({1, 0}));
  expect_error(plan("tool.pdf.merge", pdfs, short_order), ErrorKind::UnsupportedConversion,
               "plan operation", "ordering must be a permutation of the complete selection");

  ParamMap order;
  // Entries are positions in the selection: {2, 0, 1} means c.pdf, a.pdf, b.pdf. The first in that
  // order becomes the primary input, and the merged file goes to its folder, "three", not to the
  // folder of the first selected file.
  order.emplace("order", ParamValue::of_order({2, 0, 1}));
  auto merged = plan("tool.pdf.merge", pdfs, order);
  ASSERT_TRUE(merged) << error_text(merged.error());
  const auto jobs = plan_into_jobs(*merged);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].destination, dir_ / "three");
  EXPECT_EQ(jobs[0].inputs.size(), 3U);
  EXPECT_EQ(job_primary_input(jobs[0]).path, dir_ / "three/c.pdf");
}

TEST_F(PlanTest, EachInputBecomesItsOwnJob) {
  options_.collision_style = CollisionStyle::ParenNumber;
  auto each = plan("convert.jpg.png", {input("one/a.jpg", "jpg"), input("two/b.webp", "webp")});
  ASSERT_TRUE(each);
  // A conversion gives one job per input, unlike the merge above. Each job takes the folder of its
  // own source, the operation found for its own format and the collision style from the options.
  const auto jobs = plan_into_jobs(*each);
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(jobs[1].destination, dir_ / "two");
  EXPECT_EQ(jobs[1].operation, each->operations[1]);
  EXPECT_EQ(jobs[1].collision_style, CollisionStyle::ParenNumber);
  EXPECT_EQ(jobs[1].inputs.front().path, dir_ / "two/b.webp");
}

TEST_F(PlanTest, Destinations) {
  IntakeRecord root;
  root.path = "/";
  root.is_directory = true;
  // "/" has no parent folder to write an archive into. Copying a path has no such need, so the
  // same record plans well and keeps "/" as its destination.
  expect_error(plan("tool.archive.compress", {root}), ErrorKind::UnsupportedConversion,
               "plan operation", "source has no parent");
  auto copy_path = plan("action.copy_path", {root});
  ASSERT_TRUE(copy_path) << error_text(copy_path.error());
  EXPECT_EQ(copy_path->destinations.front(), "/");

  std::filesystem::create_directory(dir_ / "out");
  std::filesystem::create_directory_symlink(dir_ / "out", dir_ / "link");
  options_.destination = dir_ / "link";
  auto linked = plan("tool.image.crop", {input("a.jpg", "jpg")});
  ASSERT_TRUE(linked);
  // The destination is kept as given: the link is accepted as a directory but not replaced by
  // "out", its target.
  EXPECT_EQ(linked->destinations.front(), dir_ / "link");

  // An existing plain file is OutputNotWritable, while a path that does not exist is NotFound
  // below. Both are reported by the destination check, not by planning itself.
  options_.destination = dir_ / "a.jpg";
  expect_error(plan("tool.image.crop", {input("a.jpg", "jpg")}), ErrorKind::OutputNotWritable,
               "inspect destination", "destination must be a directory");
  options_.destination = dir_ / "missing";
  auto missing = plan("tool.image.crop", {input("a.jpg", "jpg")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().operation, "inspect destination");
}

}  // namespace
}  // namespace quorvanta::core
