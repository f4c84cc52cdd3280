/*
 * Exercises a registry that pins files on disk and hands out integer keys for them, together with
 * the functions that plan a dropped operation and judge a destination folder. Each test writes
 * files into its own temporary folder, registers them where pinned records are needed, and then
 * looks them up by key or by path. A lookup reports a path or key that was not registered instead
 * of adding it, so registration has to come first. Poisoning the registry is a test's last step,
 * because the calls made after it fail with kRegistryUnavailable.
 */
#include "desktop/inputs/input_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>

#include "desktop/inputs/plan_dropped.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "tests/desktop/inputs/tiny_png.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::inputs {
namespace {

class InputRegistryTest : public ::testing::Test {
 protected:
  // Runs once before the first fixture object exists, so the engine is installed before any test
  // builds its engines member.
  static void SetUpTestSuite() { engines::builtin_raster::install_builtin_raster_engine(); }
  testing::TempDir dir;
  InputRegistry registry;
  core::EngineRegistry engines = core::builtin_engine_registry();
};

TEST_F(InputRegistryTest, AChangedOriginalIsReadAgainUnderItsKey) {
  const Path a = dir.write("a.png", quorvanta::testing::tiny_png());
  const Path b = dir.write("b.png", quorvanta::testing::tiny_png());
  const auto keys = registry.register_paths({a, b});
  ASSERT_TRUE(keys) << keys.error();
  // Snapshot from before the replacement; the size, the identity and the untouched second record
  // are compared against it below.
  const auto before = registry.records_by_key(*keys, kPlanMissing).value();
  // a is replaced by another file (a new identity and size); b is unchanged.
  const Path other = dir.write("other.png", quorvanta::testing::tiny_png() + std::string(100, '\0'));
  // Renaming over a keeps the path but puts another file behind it, which is why the recheck of
  // the old record must now fail.
  std::filesystem::rename(other, a);
  ASSERT_FALSE(core::recheck_pinned_source(before[0]));

  // 987654 was not handed out for either file. The call still succeeds and returns just the first
  // key, so unchanged and unknown keys are passed over rather than treated as errors.
  const auto reread = registry.reread_changed({keys->at(0), keys->at(1), 987654});
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(*reread, std::vector<std::uint64_t>{keys->at(0)});
  const auto after = registry.records_by_key(*keys, kPlanMissing).value();
  EXPECT_EQ(after[0].id, keys->at(0));
  EXPECT_EQ(after[0].size, before[0].size + 100);
  EXPECT_NE(after[0].identity, before[0].identity);
  EXPECT_TRUE(core::recheck_pinned_source(after[0]));
  EXPECT_EQ(after[1], before[1]);
  bool single = false;
  // The table is reachable only inside the callback, so the result leaves through a captured flag.
  // Two records for two files show that the reread updated the entry in place; an appended one
  // would make three.
  ASSERT_TRUE(registry.with_table([&](const core::PinnedInputs& table) { single = table.records.size() == 2; }));
  EXPECT_TRUE(single) << "no second record of the same file";

  // A file that is gone is left for the run to report.
  std::filesystem::remove(b);
  EXPECT_EQ(registry.reread_changed({keys->at(1)}).value(), std::vector<std::uint64_t>{});
  // The key asked for next was reread successfully above, so the error can come only from the
  // poisoned state.
  registry.poison();
  EXPECT_EQ(registry.reread_changed({keys->at(0)}).error(), kRegistryUnavailable);
}

TEST_F(InputRegistryTest, LookupByPathFindsThePinnedRecordWithoutGrowing) {
  const Path a = dir.write("a.png", quorvanta::testing::tiny_png());
  const auto keys = registry.register_paths({a});
  ASSERT_TRUE(keys) << keys.error();
  const auto again = registry.register_paths({a});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *keys);  // an unchanged file keeps its record
  for (int i = 0; i < 3; ++i) {
    const auto records = registry.records_by_path({a}, kDropMissing);
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(records->front().id, keys->front());
  }
  // Only one file is registered, so a key 1000 higher belongs to no record, and the caller's own
  // message comes back as the error.
  EXPECT_EQ(registry.records_by_key({keys->front() + 1000}, kPlanMissing).error(), kPlanMissing);
  EXPECT_EQ(registry.paths_by_key({keys->front()}).value(), std::vector<Path>{a});
}

TEST_F(InputRegistryTest, ChangedOrMissingInputsStopTheLookup) {
  const Path a = dir.write("a.png", quorvanta::testing::tiny_png());
  const Path b = dir.write("b.png", quorvanta::testing::tiny_png());
  ASSERT_TRUE(registry.register_paths({a, b}));
  // One unregistered path fails the whole lookup, although a is pinned and unchanged.
  EXPECT_EQ(registry.records_by_path({a, dir / "c.png"}, kDropMissing).error(), kDropMissing);
  EXPECT_EQ(input_registry_lock(registry, {dir / "c.png"}).error(), kBackdropMissing);
  {
    // The inner scope closes the stream, so the added bytes are in the file before the next lookup
    // checks its size.
    std::ofstream out(b, std::ios::app);
    out << "more bytes";
  }
  const auto changed = registry.records_by_path({a, b}, kDropMissing);
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().find("source changed since intake"), std::string::npos)
      << changed.error();
  registry.poison();
  EXPECT_EQ(input_registry_lock(registry, {a}).error(), kRegistryUnavailable);
}

TEST_F(InputRegistryTest, DestinationProbe) {
  // A folder that already holds every probe name this process may try next.
  const Path full = dir / "full";
  std::filesystem::create_directory(full);
  // The names carry the process id and a counter. Each stream is a temporary that closes at the
  // end of its statement, so 2000 files do not use up the open file descriptors.
  for (int n = 0; n < 2000; ++n) {
    std::ofstream(full / fmt::format(".wheel-access-{}-{}", ::getpid(), n));
  }
  EXPECT_FALSE(destination_writable(full));

  const Path file = dir.write("notes.txt", "x");
  EXPECT_FALSE(destination_writable(file));
  EXPECT_EQ(inspect_destination_label(file),
            "Couldn’t save to “notes.txt”: the folder isn’t available. Choose another folder in "
            "Settings.");

  const Path out = dir / "out";
  std::filesystem::create_directory(out);
  EXPECT_TRUE(destination_writable(out));
  // A successful probe must leave no trace in the user's folder.
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(InputRegistryTest, PlanDroppedOperation) {
  const Path a = dir.write("a.png", quorvanta::testing::tiny_png());
  ASSERT_TRUE(registry.register_paths({a}));
  core::PlanOptions options;
  auto plan = plan_dropped_operation(registry, {a}, "convert.png.jpg", options, {}, engines);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->operation->id, "convert.png.jpg");
  EXPECT_EQ(plan->inputs.size(), 1u);

  // A destination that does not exist refuses the plan with the same sentence the label function
  // gives for that folder.
  options.destination = dir / "missing";
  EXPECT_EQ(plan_dropped_operation(registry, {a}, "convert.png.jpg", options, {}, engines).error(),
            inspect_destination_label(dir / "missing"));

  // Without the reset, the missing folder would still be in the options and could be the reason
  // for the refusal. Here b.png, which was not registered, must be the reason.
  options.destination.reset();
  const auto unknown = plan_dropped_operation(registry, {dir / "b.png"}, "convert.png.jpg",
                                              options, {}, engines);
  EXPECT_EQ(unknown.error(), kDropMissing);
}

TEST_F(InputRegistryTest, ConversionsAreSubstitutedByTheirOutput) {
  // Named like a JPEG, but the content is PNG.
  const Path a = dir.write("photo.jpg", quorvanta::testing::tiny_png());
  ASSERT_TRUE(registry.register_paths({a}));
  const auto records = registry.records_by_path({a}, kDropMissing);
  ASSERT_TRUE(records);
  // The source half of the id follows the detected content and the target half stays: jpg to webp
  // becomes png to webp.
  EXPECT_EQ(substitute_offered_conversion("convert.jpg.webp", *records, engines),
            "convert.png.webp");
  // An id that names no conversion passes through unchanged.
  EXPECT_EQ(substitute_offered_conversion("tool.image.crop", *records, engines),
            "tool.image.crop");
  // Planning makes the same substitution itself, so a caller may pass the id that matches the
  // file's name.
  const auto plan = plan_dropped_operation(registry, {a}, "convert.jpg.webp", {}, {}, engines);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->operation->id, "convert.png.webp");
}

}  // namespace
}  // namespace quorvanta::desktop::inputs
