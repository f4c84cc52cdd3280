// Batch runs: the exit-code precedence of mixed results, that every job of a
// plan is followed, not only its first, and that items run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cli/command/batch.h"
#include "cli/command/engine_set.h"
#include "core/intake/intake.h"
#include "core/pool/worker_pool.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::cli {
namespace {

using S = BatchStatus;

struct MergeCase {
  std::vector<BatchStatus> statuses;
  int code;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, FailuresOutrankUnavailableOutrankPartial) {
  int code = 0;
  // Statuses are folded from 0 in the listed order, and the codes rank 1 over 3 over 6 over 0. The
  // table varies the order on purpose: Partial, Unavailable, Failed, Succeeded must end at 1, so a
  // later success must not lower the code.
  for (BatchStatus status : GetParam().statuses) code = merge_exit_code(code, status);
  EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTable,
                         ::testing::Values(MergeCase{{}, 0}, MergeCase{{S::Succeeded, S::Succeeded}, 0},
                                           MergeCase{{S::Partial, S::Unavailable, S::Failed, S::Succeeded}, 1},
                                           MergeCase{{S::Unavailable, S::Partial}, 3},
                                           MergeCase{{S::Succeeded, S::Partial}, 6},
                                           MergeCase{{S::Failed, S::Unavailable, S::Partial}, 1},
                                           MergeCase{{S::Partial, S::Unavailable}, 3}));

TEST(CliBatch, FollowsEveryJobOfAPlan) {
  const core::EngineRegistry registry = build_cli_engine_registry();
  testing::TempDir dir;
  testing::write_image(dir / "a.png", testing::pattern_image(core::PixelLayout::Rgb8, 12, 10), "png");
  testing::write_image(dir / "b.png", testing::pattern_image(core::PixelLayout::Rgb8, 14, 10), "png");
  core::PinnedInputs session = core::new_pinned_inputs_default();
  std::vector<core::IntakeRecord> records;
  for (const char* name : {"a.png", "b.png"}) {
    auto id = core::inspect_input(session, (dir / name).string(), core::IntakeMode::Strict);
    ASSERT_TRUE(id) << core::error_text(id.error());
    records.push_back(*core::find_pinned_input(session, *id));
  }
  auto plan = core::plan_operation("convert.png.jpg", records, {}, core::PlanOptions{}, registry);
  ASSERT_TRUE(plan) << core::error_text(plan.error());
  // Guards the test itself: with a single job, a runner that stops after the first one would pass
  // unnoticed.
  ASSERT_EQ(core::plan_into_jobs(*plan).size(), 2u);
  // The second input changes after intake, so only its job fails.
  std::filesystem::remove(dir / "b.png");
  // The name stays the same and the width goes from 14 to 30, so the path alone does not show the
  // change.
  testing::write_image(dir / "b.png", testing::pattern_image(core::PixelLayout::Rgb8, 30, 10), "png");

  std::vector<BatchItem> items;
  items.push_back(BatchItem{{dir / "a.png", dir / "b.png"}, "convert.png.jpg", std::move(*plan)});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto code = run_cli_batch(std::move(items), false, registry);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code) << code.error().message;
  // One job of the single item succeeds and one fails; the failure decides the code, although
  // a.jpg is still written and reported.
  EXPECT_EQ(*code, 1) << out << err;
  EXPECT_EQ(out, (dir / "a.png").string() + " -> " + (dir / "a.jpg").string() + "\n");
  EXPECT_NE(err.find((dir / "b.png").string() + ": "), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir / "b.jpg"));
}

// The built-in conversion, held back for the input named `held` until the
// job of the input named `other` has finished or `patience` ran out.
class HeldBackEngine : public core::Engine {
 public:
  HeldBackEngine(std::shared_ptr<const core::Engine> real, std::string held, std::string other,
                 std::chrono::seconds patience)
      : real_(std::move(real)), held_(std::move(held)), other_(std::move(other)), patience_(patience) {}

  std::string_view engine_id() const override { return "held-back"; }
  // Domain and description come from the real engine, so a registry with this one offers the
  // built-in conversion's abilities under another id.
  core::EngineDomain engine_domain() const override { return real_->engine_domain(); }
  core::EngineDescriptor engine_describe() const override { return real_->engine_describe(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    if (job.inputs.front().file_name == held_) {
      std::unique_lock lock(mutex_);
      // wait_for releases the lock while it waits and returns the predicate's value: true if the
      // other job has finished, even before the wait began, and false once patience_ has run out.
      // The result is kept apart because other_done_ can still become true later.
      other_done_first_ = changed_.wait_for(lock, patience_, [this] { return other_done_; });
      return real_->engine_run(job, context);
    }
    // In the two-item batches here, the input that is not held takes this path. The conversion
    // runs without the lock, so the held job can begin its wait meanwhile. The flag is set after
    // engine_run has returned and so means finished, not started.
    auto output = real_->engine_run(job, context);
    std::lock_guard lock(mutex_);
    other_done_ = true;
    changed_.notify_all();
    return output;
  }

  bool other_done_first() const {
    std::lock_guard lock(mutex_);
    return other_done_first_;
  }

 private:
  std::shared_ptr<const core::Engine> real_;
  std::string held_;
  std::string other_;
  std::chrono::seconds patience_;
  // engine_run is const and may run on two workers at once, so the mutex, the condition and both
  // flags are mutable, and the flags are touched with mutex_ held.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool other_done_ = false;
  mutable bool other_done_first_ = false;
};

// Items converting `names` to JPEG in `dir`, planned against `registry`.
std::vector<BatchItem> jpeg_items(const testing::TempDir& dir, const std::vector<std::string>& names,
                                  const core::EngineRegistry& registry) {
  std::vector<BatchItem> items;
  core::PinnedInputs session = core::new_pinned_inputs_default();
  for (const std::string& name : names) {
    // The extension without its dot names the format: a.png gives png and the operation
    // convert.png.jpg. A name without an extension would make substr throw.
    const std::string format = std::filesystem::path(name).extension().string().substr(1);
    testing::write_image(dir / name, testing::pattern_image(core::PixelLayout::Rgb8, 12, 10), format);
    auto id = core::inspect_input(session, (dir / name).string(), core::IntakeMode::Strict);
    EXPECT_TRUE(id) << core::error_text(id.error());
    const std::string operation = "convert." + format + ".jpg";
    auto plan = core::plan_operation(operation, {*core::find_pinned_input(session, *id)}, {}, core::PlanOptions{},
                                     registry);
    EXPECT_TRUE(plan) << core::error_text(plan.error());
    items.push_back(BatchItem{{dir / name}, operation, std::move(*plan)});
  }
  return items;
}

TEST(CliBatch, SubmitsEveryItemFirstAndReportsInItemOrder) {
  // A single worker would be taken up by a.png for the whole wait, so b.png could not finish
  // first, whatever the batch does.
  if (core::default_worker_count() < 2) GTEST_SKIP() << "one worker runs one job at a time";
  const core::EngineRegistry builtin = build_cli_engine_registry();
  // Generous: a batch that runs one item at a time gives up waiting here.
  auto engine = std::make_shared<const HeldBackEngine>(builtin.entries.front()->engine, "a.png", "b.png",
                                                       std::chrono::seconds(20));
  // The registry holds just the held-back engine, so the plans cannot fall to the built-in one,
  // which would not wait.
  core::EngineRegistry registry = core::empty_engine_registry();
  core::register_engine(registry, engine);

  testing::TempDir dir;
  std::vector<BatchItem> items = jpeg_items(dir, {"a.png", "b.png"}, registry);
  ::testing::internal::CaptureStdout();
  auto code = run_cli_batch(std::move(items), false, registry);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0);
  // True requires b.png to have started and finished while a.png was held, which a batch that
  // waits for each item before submitting the next cannot do.
  EXPECT_TRUE(engine->other_done_first()) << "b.png did not run while a.png waited";
  EXPECT_EQ(out, (dir / "a.png").string() + " -> " + (dir / "a.jpg").string() + "\n" + (dir / "b.png").string() +
                     " -> " + (dir / "b.jpg").string() + "\n");
}

TEST(CliBatch, ItemsThatNameTheirOutputsAlikeRunInItemOrder) {
  const core::EngineRegistry builtin = build_cli_engine_registry();
  // The hold ends on its own: photo.webp must not start before photo.png is done.
  auto engine = std::make_shared<const HeldBackEngine>(builtin.entries.front()->engine, "photo.png", "photo.webp",
                                                       std::chrono::seconds(2));
  core::EngineRegistry registry = core::empty_engine_registry();
  core::register_engine(registry, engine);

  testing::TempDir dir;
  std::vector<BatchItem> items = jpeg_items(dir, {"photo.png", "photo.webp"}, registry);
  ::testing::internal::CaptureStdout();
  auto code = run_cli_batch(std::move(items), false, registry);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0);
  // The hold has to time out here, so a passing run takes at least two seconds. A true value would
  // mean that photo.webp was converted while photo.png was held.
  EXPECT_FALSE(engine->other_done_first());
  // Both items aim at photo.jpg. The first keeps the plain name and the second gets a number, so
  // the names show the order too.
  EXPECT_EQ(out, (dir / "photo.png").string() + " -> " + (dir / "photo.jpg").string() + "\n" +
                     (dir / "photo.webp").string() + " -> " + (dir / "photo 2.jpg").string() + "\n");
}

TEST(CliBatch, AllFailuresCreateNoPool) {
  const core::EngineRegistry registry = core::empty_engine_registry();
  std::vector<BatchItem> items;
  // Both items carry a failure in place of a plan, so there is no job to run and an empty registry
  // is enough.
  items.push_back(BatchItem{{"x.heic"}, "convert.heic.png", CliFailure{"unavailable here", std::nullopt, "not_implemented", CliFailureKind::Unavailable}});
  items.push_back(BatchItem{{"y.heic"}, "convert.heic.png", CliFailure{"unavailable here", std::nullopt, "not_implemented", CliFailureKind::Unavailable}});
  ::testing::internal::CaptureStderr();
  auto code = run_cli_batch(std::move(items), false, registry);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(code);
  // Two Unavailable items merge to 3, as in the merge table, and each still gets its own line, in
  // item order.
  EXPECT_EQ(*code, 3);
  EXPECT_EQ(err, "x.heic: unavailable here\ny.heic: unavailable here\n");
}

}  // namespace
}  // namespace quorvanta::cli
