/*
 * Plans operations on real image files, submits them to a real job pool and follows the job events
 * to their end. A successful submission leaves a retry plan per job in the runtime's store; the
 * tests take it from there and hand it to the retry task, which plans the same inputs again. The
 * registry holds what was known of each file when it was added, and several tests change the file,
 * the registry or the pool between steps to see which sentence comes back. The last two tests
 * check plain helpers without a pool.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <future>

#include "core/catalog/operation_catalog.h"

#include "desktop/background/background_task.h"
#include "desktop/background/task_runner.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/jobs/planning_tasks.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::jobs {
namespace {

using testing::write_broken_png;
using testing::write_png;

// Joins the gtest fixture with the pool fixture, which supplies the registry, runtime, engines and
// temp folder used below.
class SubmissionTest : public ::testing::Test, protected testing::PoolFixture {
 protected:
  PlanSubmitResult plan(const std::vector<InputId>& ids, const std::string& operation = "convert.png.jpg",
                        PlanRequest request = {}) {
    return plan_operation_task(*registry, *runtime, engines, ids, operation, {}, request);
  }
  // Collects events up to and including the first finished state, or until next_event() gives
  // none. It doesn't tell jobs apart, so it suits one running job at a time; with two it would
  // stop at whichever finished first. Callers that use back() rely on at least one event having
  // arrived.
  std::vector<core::JobEvent> until_final() {
    std::vector<core::JobEvent> seen;
    while (auto event = next_event()) {
      seen.push_back(*event);
      if (core::job_state_finished(event->state)) break;
    }
    return seen;
  }
};

TEST_F(SubmissionTest, PlansSubmitsThroughTheBackgroundRunnerAndKeepsARetryPlan) {
  write_png(dir / "photo.png");
  const InputId id = add(dir / "photo.png");

  background::TaskRunner runner(2);
  auto task = background::run_background_task<PlanSubmitted, PlanSubmitResult>(
      "plan operation",
      [=, this]() { return plan({id}); },
      [](PlanSubmitResult r) { return r; });
  std::promise<PlanSubmitResult> answer;
  // The task only describes the work. The test stands in for the UI loop: it takes the Perform
  // action out and runs its work on a runner thread, with the promise carrying the answer back.
  const auto* perform = task.find<ui::Action<PlanSubmitResult>::Perform>();
  ASSERT_NE(perform, nullptr);
  ASSERT_TRUE(runner.spawn([&] { answer.set_value(perform->work()); }));
  // get() blocks until the work has answered, which keeps the locals captured by reference alive
  // for as long as the runner thread uses them.
  const PlanSubmitResult result = answer.get_future().get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->title, "Convert PNG to JPEG");
  EXPECT_EQ(result->job_inputs, (std::vector<std::vector<InputId>>{{id}}));
  ASSERT_EQ(result->batch.job_ids.size(), 1u);

  const auto events = until_final();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<core::JobQueued>(events.front().state));
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(events.back().state));

  // Ids without a stored plan, such as 999, are skipped rather than reported, so two ids asked for
  // give one pair back.
  const auto taken = retry_store_take(*runtime, {result->batch.job_ids[0], 999});
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].second.operation->id, "convert.png.jpg");
  // Taking removes the plan from the store, so a second take of the same id finds nothing.
  EXPECT_TRUE(retry_store_take(*runtime, {result->batch.job_ids[0]}).empty());
}

TEST_F(SubmissionTest, RetryPlansTheSameJobAgainAndNeedsTheInput) {
  // The broken picture can still be added and planned; the failure comes only when the job runs,
  // which is what leaves a plan to retry.
  write_broken_png(dir / "broken.png");
  const InputId id = add(dir / "broken.png");
  const auto first = plan({id});
  ASSERT_TRUE(first) << first.error();
  const auto events = until_final();
  ASSERT_TRUE(std::holds_alternative<core::JobFailed>(events.back().state));
  const auto plans = retry_store_take(*runtime, first->batch.job_ids);
  ASSERT_EQ(plans.size(), 1u);

  const auto again = retry_operation_task(*registry, *runtime, engines, {id}, plans[0].second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->title, first->title);
  // A retry is a new submission with a batch id of its own, even though its title is the same.
  EXPECT_NE(again->batch.batch_id, first->batch.batch_id);
  EXPECT_TRUE(std::holds_alternative<core::JobFailed>(until_final().back().state));

  // The plan alone is not enough: its input has to be in the registry still. An id that was not
  // handed out stands in for a removed file.
  EXPECT_EQ(retry_operation_task(*registry, *runtime, engines, {id + 1000}, plans[0].second).error(),
            "Retry operation: add the source file again");
}

TEST_F(SubmissionTest, RetryAfterTheOriginalChangedReadsItAgainAndRuns) {
  const auto photo = dir / "photo.png";
  write_png(photo);
  const InputId id = add(photo);
  // The original is replaced by a larger picture after it was added.
  const auto larger = dir / "larger.png";
  // The larger picture is written under another name and then renamed over the original, so the
  // path stays the same while the file behind it no longer matches the record made when it was
  // added.
  quorvanta::testing::write_image(larger, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 80, 60), "png");
  std::filesystem::rename(larger, photo);
  const auto new_size = std::filesystem::file_size(photo);
  // Planning goes by the record from the time of adding, so it succeeds; the job then finds the
  // changed file and ends with SourceChanged.
  const auto first = plan({id});
  ASSERT_TRUE(first) << first.error();
  const auto failed = until_final().back().state;
  ASSERT_TRUE(std::holds_alternative<core::JobFailed>(failed));
  const core::Error& error = std::get<core::JobFailed>(failed).error;
  EXPECT_EQ(error.kind, core::ErrorKind::SourceChanged);
  EXPECT_TRUE(retry_can_help(error));
  const auto plans = retry_store_take(*runtime, first->batch.job_ids);
  ASSERT_EQ(plans.size(), 1u);

  // The retry reads the changed file again before planning. It keeps the input's id, so rows that
  // refer to it stay valid, and lists that id in reread.
  const auto again = retry_operation_task(*registry, *runtime, engines, {id}, plans[0].second);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->job_inputs, (std::vector<std::vector<InputId>>{{id}})) << "the same input, read again";
  EXPECT_EQ(again->reread, std::vector<InputId>{id}) << "the answer names the input read again";
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(until_final().back().state));
  const auto record = registry->records_by_key({id}, "gone");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->front().size, new_size) << "the file row reads the new size";
  // The refreshed record has to match the file on disk again, otherwise the next job would fail
  // with the same error.
  EXPECT_TRUE(core::recheck_pinned_source(record->front()));
  // A second retry finds nothing changed and reads nothing again.
  EXPECT_EQ(registry->reread_changed({id}).value(), std::vector<std::uint64_t>{});
}

TEST_F(SubmissionTest, RefusalsAndLookupsAnswerSentencesAndKeepNothing) {
  write_png(dir / "a.png");
  const InputId id = add(dir / "a.png");
  // A single unknown id refuses the whole selection, although the first id is registered.
  EXPECT_EQ(plan({id, 424242}).error(), "Plan operation: input no longer registered");

  // With the pool shut down the input is still valid, so the refusal comes from submitting. No
  // retry plan may be left behind for a job that did not start.
  core::job_pool_shutdown(*runtime->pool);
  const auto refused = plan({id});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("worker pool is shut down"), std::string::npos) << refused.error();
  // The store is shared with other threads and guarded by this mutex, so it is read under the lock
  // here too.
  std::lock_guard lock(runtime->retry_mutex);
  EXPECT_TRUE(runtime->retry_store.empty());
}

TEST_F(SubmissionTest, AnUnusableRegistryIsReportedByEachTask) {
  write_png(dir / "b.png");
  const InputId id = add(dir / "b.png");
  RetryPlan retry;
  // The retry plan gets a real operation so that the registry is the only thing wrong when both
  // tasks are called.
  retry.operation = core::find_operation("convert.png.jpg");
  registry->poison();
  EXPECT_EQ(plan({id}).error(), "Plan operation: registry unavailable");
  EXPECT_EQ(retry_operation_task(*registry, *runtime, engines, {id}, retry).error(),
            "Retry operation: registry unavailable");
}

TEST_F(SubmissionTest, DropSessionsMatchBySameOutputOrSameToolAndExactPaths) {
  write_png(dir / "a.png");
  write_png(dir / "b.png");
  const InputId a = add(dir / "a.png");
  const InputId b = add(dir / "b.png");
  auto sessions = std::make_shared<wheel::DropSessionRegistry>();
  // Once linked, a successful submission looks through these sessions and marks the one it came
  // from.
  job_runtime_link_drop_sessions(*runtime, sessions);
  auto drop = [&](std::string op, wheel::WheelKind kind, std::vector<std::filesystem::path> paths) {
    wheel::DropSession s;
    s.operation = std::move(op);
    s.wheel = kind;
    s.paths = std::move(paths);
    // The flag is shared, so whoever holds a copy of the session sees it turn true after the
    // session has left the registry.
    s.consumed = std::make_shared<std::atomic<bool>>(false);
    sessions->record(std::move(s));
  };
  // The convert wheel's JPEG item for PNG files, reached through another source format.
  drop("convert.webp.jpg", wheel::WheelKind::Convert, {dir / "a.png", dir / "./b.png"});
  // This one names the very operation that is planned, yet must not match because its paths come
  // in another order. The next has the right paths but belongs to another tool.
  drop("convert.png.jpg", wheel::WheelKind::Convert, {dir / "b.png", dir / "a.png"});  // other order
  drop("tool.image.compress", wheel::WheelKind::Tools, {dir / "a.png", dir / "b.png"});
  ASSERT_TRUE(plan({a, b}));
  const auto submitted = sessions->take_submitted();
  // Only the first session is taken: it also produces JPEG, and the "./" in its second path makes
  // no difference. The other two stay, hence the snapshot of 2.
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].operation, "convert.webp.jpg");
  EXPECT_TRUE(submitted[0].consumed->load());
  EXPECT_EQ(sessions->snapshot().size(), 2u);
}

TEST(SourceKind, OneFormatFoldersOrMixed) {
  auto record = [](std::optional<std::string_view> format, bool folder) {
    core::IntakeRecord r;
    r.is_directory = folder;
    if (format) r.format = core::canonical_format_id(*format);
    return r;
  };
  EXPECT_EQ(source_kind_of({record("jpg", false), record("jpg", false)}),
            core::SourceKey::format(*core::canonical_format_id("jpg")));
  EXPECT_EQ(source_kind_of({record(std::nullopt, true), record(std::nullopt, true)}), core::SourceKey::folder());
  EXPECT_EQ(source_kind_of({record(std::nullopt, true), record("jpg", false)}), core::SourceKey::mixed());
  // A file of unknown format counts as mixed, and so does an empty list; neither is mistaken for a
  // folder.
  EXPECT_EQ(source_kind_of({record(std::nullopt, false)}), core::SourceKey::mixed());
  EXPECT_EQ(source_kind_of({}), core::SourceKey::mixed());
}

TEST(PlanDescription, SubjectAndJobInputsFollowTheInputsAndArity) {
  core::OperationPlan plan;
  plan.operation = core::find_operation("convert.png.jpg");
  for (std::uint64_t id : {4, 5, 6}) {
    core::IntakeRecord r;
    r.id = id;
    r.file_name = fmt::format("{}.png", id);
    plan.inputs.push_back(r);
  }
  EXPECT_EQ(plan_subject(plan), "3 items");
  // The conversion takes one input per job, giving three jobs of one id each, while merge takes
  // them all, giving one job with 4, 5 and 6 in order.
  EXPECT_EQ(job_inputs_by_arity(plan), (std::vector<std::vector<InputId>>{{4}, {5}, {6}}));
  plan.operation = core::find_operation("tool.pdf.merge");
  EXPECT_EQ(job_inputs_by_arity(plan), (std::vector<std::vector<InputId>>{{4, 5, 6}}));
  // With one input left the subject is its file name instead of a count.
  plan.inputs.resize(1);
  EXPECT_EQ(plan_subject(plan), "4.png");
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
