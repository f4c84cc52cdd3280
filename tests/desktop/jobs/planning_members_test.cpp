/*
 * Exercises the planning tasks, which turn requests into batches for a worker pool, and the small
 * tasks behind the login item, duplicates and gesture messages. The pool tests share a fixture
 * whose gated worker never drains the queue while a test runs, so whether a batch was accepted,
 * refused or never submitted can be read from the answer and from the number of stored plans. The
 * remaining tests need no pool: they pass in fakes or lambdas that record calls and posts, then
 * compare the recorded order.
 */
#include "desktop/jobs/planning_members.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/pool/worker_pool.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/jobs/window_tasks.h"
#include "engines/imagetools/lib.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::jobs {
namespace {

namespace fs = std::filesystem;
using quorvanta::testing::TempDir;

void write_png(const fs::path& path) {
  quorvanta::testing::write_image(path, quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 24, 16), "png");
}

// A real pool whose one worker waits at a gate, so that a submitted batch
// stays pending and the pool (one pending batch at most) refuses the next.
class PlanningMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test engines are added on top of the built-in ones, so the operation names used below
    // can be planned without the real tools. A name that no engine registers, such as
    // "tool.image.nothing", is what makes planning fail later.
    engines_ = core::builtin_engine_registry();
    core::register_engine(engines_, std::make_shared<quorvanta::testing::TestEngine>(
                                        "test-tools", core::EngineDomain::ImageTools,
                                        std::vector<std::string>{"tool.image.palette", "tool.image.fit",
                                                                 "tool.image.clean_for_sharing"}));
    core::register_engine(engines_, std::make_shared<quorvanta::testing::TestEngine>(
                                        "test-metadata", core::EngineDomain::Metadata,
                                        std::vector<std::string>{"tool.image.edit_metadata"}));
    // A promise hands out its future only once, so it is turned into a shared future at once. The
    // spawner keeps one copy and gives another to the thread it starts, which lets the wait
    // outlive this function.
    std::shared_future<void> open = gate_.get_future().share();
    core::WorkerSpawner spawner = [open](std::string, std::function<void()> body)
        -> std::expected<std::thread, core::IoError> {
      return std::thread([open, body = std::move(body)] {
        // The pool's own loop runs in body, so holding the thread here means no job is taken from
        // the queue until the gate opens. Without this wait a fast worker could empty the queue
        // and the expected refusals would depend on timing.
        open.wait();
        body();
      });
    };
    auto pool = core::create_worker_pool(1, 1, 256, engines_, spawner);
    ASSERT_TRUE(pool.has_value());
    runtime_.pool = std::shared_ptr<core::WorkerPool>(std::move(*pool));
    // The order matters: records_[0] is a.png, records_[1] is b.png and records_[2] is c.png, and
    // the tests pick their inputs by these indexes. The files are pinned as records but not put
    // into registry_, so a test that looks up paths or ids has to register them first.
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      write_png(dir_ / name);
      records_.push_back(quorvanta::testing::pin(dir_ / name, "png"));
    }
  }
  void TearDown() override {
    // The gate must open before the shutdown. Until then the worker thread is blocked in its wait
    // and nothing could join it.
    gate_.set_value();
    core::job_pool_shutdown(*runtime_.pool);
  }
  // Builds a request with no parameters and default plan options. The index is not range checked,
  // so it has to be 0, 1 or 2.
  PreparedRequest request(std::size_t i, std::string operation) {
    return PreparedRequest{records_[i], std::move(operation), {}, core::PlanOptions{}};
  }
  // Counts the plans kept for a retry, under the mutex that guards the store. The tests use it as
  // a measure of what was submitted: 0 after a cancel or a planning failure, 1 after one accepted
  // batch, even if a later batch was refused.
  std::size_t stored_plans() {
    std::lock_guard lock(runtime_.retry_mutex);
    return runtime_.retry_store.size();
  }

  TempDir dir_;
  std::promise<void> gate_;
  core::EngineRegistry engines_;
  JobRuntimeShared runtime_;
  std::vector<core::IntakeRecord> records_;
  inputs::InputRegistry registry_;
};

// Walks through the two refusals before the successful case, because an accepted batch would fill
// the queue for whatever follows it.
TEST_F(PlanningMembers, CleanForSharingCanceledSubmitsNothing) {
  CleanRequest clean{records_[0], "tool.image.clean_for_sharing", {}, {}, core::new_cancel_flag()};
  core::request_cancel(clean.cancel);
  EXPECT_EQ(clean_for_sharing_task(runtime_, engines_, registry_, clean).error(), "Clean for sharing: canceled");
  EXPECT_EQ(stored_plans(), 0u);
  // A path that the registry does not hold.
  clean.input = dir_ / "b.png";
  // The cancel flag is still set here, yet the registry's error comes back. That pins the order
  // for inputs given as a path: the lookup is answered before the flag is considered.
  EXPECT_EQ(clean_for_sharing_task(runtime_, engines_, registry_, clean).error(), "Backdrop input no longer registered");
  // Registered and not canceled: one batch, titled without a subject.
  ASSERT_TRUE(registry_.register_paths({dir_ / "b.png"}).has_value());
  // Cancelling is not undone by a new input, so a fresh flag is needed before the request can go
  // through.
  clean.cancel = core::new_cancel_flag();
  const auto submitted = clean_for_sharing_task(runtime_, engines_, registry_, clean);
  ASSERT_TRUE(submitted.has_value()) << submitted.error();
  EXPECT_EQ(submitted->job_inputs.size(), 1u);
  EXPECT_EQ(stored_plans(), 1u);
}

// Shows that a refusal by the pool is not an error of the task. The expected still has a value,
// and the refusal text travels in its failure member next to the batches that did get in, here
// none.
TEST_F(PlanningMembers, GetColorsAndRecipesAnswerTheFirstBatchAndTheRefusal) {
  const auto colors = get_colors_task(runtime_, engines_, registry_,
                                      ColorsRequest{records_[0], "tool.image.palette", {}, {}});
  ASSERT_TRUE(colors.has_value()) << colors.error();
  ASSERT_EQ(colors->batches.size(), 1u);
  EXPECT_EQ(colors->batches[0].title, "Get colors");
  EXPECT_FALSE(colors->failure.has_value());

  // The pool now holds one pending batch: every further batch is refused.
  const auto recipes = recipe_task(runtime_, engines_, {request(1, "tool.image.fit"), request(2, "tool.image.fit")},
                                   "Square");
  ASSERT_TRUE(recipes.has_value()) << recipes.error();
  EXPECT_TRUE(recipes->batches.empty());
  ASSERT_TRUE(recipes->failure.has_value());
  EXPECT_NE(recipes->failure->find("pending batch queue is full"), std::string::npos) << *recipes->failure;
}

// Two requests become two batches. The first takes the single pending place and the second is
// refused, so the answer carries one batch and a failure together. With several batches each title
// starts with its subject, hence "a.png" before the recipe name.
TEST_F(PlanningMembers, SeveralBatchesStopAtTheFirstRefusal) {
  const auto recipes = recipe_task(runtime_, engines_, {request(0, "tool.image.fit"), request(1, "tool.image.fit")},
                                   "Square");
  ASSERT_TRUE(recipes.has_value()) << recipes.error();
  ASSERT_EQ(recipes->batches.size(), 1u);
  EXPECT_EQ(recipes->batches[0].title, "a.png \u00b7 Square");
  EXPECT_EQ(recipes->batches[0].job_inputs, (std::vector<std::vector<InputId>>{{records_[0].id}}));
  ASSERT_TRUE(recipes->failure.has_value());
  EXPECT_NE(recipes->failure->find("pending batch queue is full"), std::string::npos);
  // The plan of the refused batch must not stay in the store, otherwise this would be 2.
  EXPECT_EQ(stored_plans(), 1u);
}

// Given as paths, the inputs are resolved through the registry. Two files lead to one accepted
// batch and one refusal, as with two recipes. After poison() the same kind of request fails as a
// whole, with the error in the expected instead of in failure.
TEST_F(PlanningMembers, GetColorsOverRegisteredInputs) {
  ASSERT_TRUE(registry_.register_paths({dir_ / "a.png", dir_ / "b.png"}).has_value());
  const auto colors = get_colors_task(runtime_, engines_, registry_,
                                      ColorsRequest{std::vector<fs::path>{dir_ / "a.png", dir_ / "b.png"},
                                                    "tool.image.palette", {}, {}});
  ASSERT_TRUE(colors.has_value()) << colors.error();
  EXPECT_EQ(colors->batches.size(), 1u);
  EXPECT_TRUE(colors->failure.has_value());
  registry_.poison();
  EXPECT_EQ(get_colors_task(runtime_, engines_, registry_,
                            ColorsRequest{std::vector<fs::path>{dir_ / "a.png"}, "tool.image.palette", {}, {}})
                .error(),
            "Input registry unavailable");
}

// Pins that all requests are planned before the first is submitted. The first two are valid, so a
// task that submitted as it went would leave one stored plan behind when the third failed.
TEST_F(PlanningMembers, APlanningFailureSubmitsNothing) {
  // The third request names an operation the catalog does not have.
  const auto recipes = recipe_task(runtime_, engines_,
                                   {request(0, "tool.image.fit"), request(1, "tool.image.fit"),
                                    request(2, "tool.image.nothing")},
                                   "Square");
  ASSERT_FALSE(recipes.has_value());
  EXPECT_EQ(stored_plans(), 0u);
  // A directory record is refused during planning too, so it neither stores a plan nor takes the
  // pending place.
  core::IntakeRecord folder;
  folder.path = dir_.path();
  folder.is_directory = true;
  EXPECT_FALSE(get_colors_task(runtime_, engines_, registry_, ColorsRequest{folder, "tool.image.palette", {}, {}})
                   .has_value());
  EXPECT_EQ(stored_plans(), 0u);
  // The pool is still empty: a valid request goes through.
  const auto edited = edit_metadata_task(runtime_, engines_, request(0, "tool.image.edit_metadata"));
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(edited->title, "Edit metadata");
}

TEST_F(PlanningMembers, ChecksumsPlanTheWholeSelection) {
  const auto ids = registry_.register_paths({dir_ / "a.png", dir_ / "b.png"}).value();
  std::size_t seen = 0;
  // The planner notes how many records it receives and then declines, so the test sees the whole
  // selection arrive in one call while nothing reaches the pool. Its message has to come back
  // unchanged.
  const ChecksumsPlanner plan = [&](const std::vector<core::IntakeRecord>& records)
      -> std::expected<core::OperationPlan, std::string> {
    seen = records.size();
    return std::unexpected(std::string("Checksums: nothing to do"));
  };
  EXPECT_EQ(checksums_selection_task(runtime_, registry_, ids, plan).error(), "Checksums: nothing to do");
  EXPECT_EQ(seen, 2u);
  registry_.poison();
  // With the registry poisoned the answer is the selection's own error instead of the planner's,
  // so reading the records comes first.
  EXPECT_EQ(checksums_selection_task(runtime_, registry_, ids, plan).error(), "Read selection: registry unavailable");
}

// The key has two layers: the outer expected fails if a file can't be read, while the inner
// optional is empty if the operation doesn't belong to the wheel that was asked. The real image
// tools engine is registered here because the ids are matched against its operations.
TEST(LearnedOrderKey, ConvertWheelMatchesTheOutputOthersTheId) {
  TempDir dir;
  write_png(dir / "a.png");
  write_png(dir / "b.png");
  core::EngineRegistry engines = core::builtin_engine_registry();
  core::register_engine(engines, engines::imagetools::make_image_tools_engine());
  const std::vector<fs::path> paths{dir / "a.png", dir / "b.png"};
  const auto key = learned_order_key_for_paths(paths, "convert.png.jpg", wheel::WheelKind::Convert, engines);
  ASSERT_TRUE(key.has_value()) << key.error();
  ASSERT_TRUE(key->has_value());
  // Both files are PNG, so the first half of the key names that source format and the second half
  // names the operation.
  EXPECT_EQ((*key)->first, core::SourceKey::format(core::known_format_id("png")));
  EXPECT_EQ((*key)->second, "convert.png.jpg");

  const auto tool = learned_order_key_for_paths(paths, "tool.image.fit", wheel::WheelKind::Tools, engines);
  ASSERT_TRUE(tool.has_value() && tool->has_value());
  EXPECT_EQ((*tool)->second, "tool.image.fit");
  // An id that is valid on the Tools wheel gives no key on the Recipes wheel. Calling value() also
  // checks the outer layer, since it throws if the answer is an error.
  EXPECT_EQ(learned_order_key_for_paths(paths, "tool.image.fit", wheel::WheelKind::Recipes, engines).value(),
            std::nullopt);
  EXPECT_EQ(learned_order_key_for_paths(paths, "convert.png.nothing", wheel::WheelKind::Convert, engines).value(),
            std::nullopt);
  EXPECT_EQ(learned_order_key_for_paths(paths, "tool.image.fit", wheel::WheelKind::Actions, engines).value(),
            std::nullopt);
  // A missing file must be told apart from "no key": it is an error, and its text names the file.
  const auto missing = learned_order_key_for_paths({dir / "gone.png"}, "convert.png.jpg", wheel::WheelKind::Convert,
                                                   engines);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("gone.png"), std::string::npos);
}

// Stands in for the system's login item service and writes down each call in order. Requests 1 and
// 0 switch the status on and off; other values passed to login_item_set are noted but change
// nothing. Opening the settings fails each time, so a test can follow that error into the answer.
class FakeLoginItems final : public LoginItemService {
 public:
  LoginItemStatus login_item_status() override {
    calls.push_back("status");
    return status;
  }
  std::expected<void, std::string> login_item_set(std::uint8_t request) override {
    calls.push_back("set " + std::to_string(request));
    if (request == 1) status = LoginItemStatus::On;
    if (request == 0) status = LoginItemStatus::Off;
    return {};
  }
  std::expected<void, std::string> login_item_open_settings() override {
    calls.push_back("settings");
    return std::unexpected(std::string("Open login items: Not available on this system"));
  }
  LoginItemStatus status = LoginItemStatus::Off;
  std::vector<std::string> calls;
};

TEST(LoginItemTask, TheRequestByteChoosesTheCallAndTheStatusIsAskedAfter) {
  struct Case {
    std::uint8_t request;
    std::vector<std::string> calls;
    bool has_outcome;
  };
  // Request 2 only asks for the status and therefore has no outcome. Values 0, 1 and 3 are passed
  // on to the set call, and from 4 upwards the settings are opened, with 9 showing that larger
  // values do the same.
  const Case cases[] = {{2, {"status"}, false},
                        {0, {"set 0", "status"}, true},
                        {1, {"set 1", "status"}, true},
                        {3, {"set 3", "status"}, true},
                        {4, {"settings", "status"}, true},
                        {9, {"settings", "status"}, true}};
  for (const Case& c : cases) {
    // A new service for each case, so neither the call list nor a status of On carries over to the
    // next one.
    FakeLoginItems service;
    const LoginItemAnswer answer = login_item_task(service, c.request);
    // The request is converted to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(service.calls, c.calls) << int(c.request);
    EXPECT_EQ(answer.outcome.has_value(), c.has_outcome) << int(c.request);
    if (c.request >= 4) {
      EXPECT_NE(answer.outcome->error().find("Not available on this system"), std::string::npos);
    }
    // For request 1 the service starts as Off and is switched to On by the set call. Asking for
    // the status before that call would report Off, so this line depends on the order that the
    // call list checks.
    EXPECT_EQ(answer.status, c.request == 1 ? LoginItemStatus::On : LoginItemStatus::Off);
  }
}

// The start message is posted by the task itself, before the scan function runs. What the scan
// then posts is passed through in the same order and without changes.
TEST(WindowTasks, ScanPostsStartedFirstAndForwardsUnchanged) {
  std::vector<std::string> posts;
  const WindowPost<std::string> post = [&](std::string m) { posts.push_back(std::move(m)); };
  const std::function<void(const WindowPost<std::string>&)> scan = [](const WindowPost<std::string>& out) {
    out("progress 0.5");
    out("scan finished");
  };
  duplicates_scan_task<std::string>(post, "scan started", scan);
  EXPECT_EQ(posts, (std::vector<std::string>{"scan started", "progress 0.5", "scan finished"}));
}

TEST(WindowTasks, ApplyWordsItsCollectRefusalsAndForwardsProgress) {
  using Outcome = int;
  // Turns either result into the closing message, so one list of strings shows both how the run
  // ended and what was posted on the way.
  const std::function<std::string(std::expected<Outcome, std::string>)> finished =
      [](std::expected<Outcome, std::string> r) { return r ? "moved " + std::to_string(*r) : "failed: " + r.error(); };
  const std::function<Outcome(int, const core::CancelFlag&, const WindowPost<std::string>&)> apply =
      [](int n, const core::CancelFlag&, const WindowPost<std::string>& progress) {
        progress("progress 1/2");
        return n;
      };
  const std::pair<CollectRefusal, std::string> refusals[] = {
      {CollectRefusal::NotMember, "failed: plan duplicate moves /p/a.jpg: not a scanned duplicate member"},
      {CollectRefusal::Keeper, "failed: plan duplicate moves /p/a.jpg: the photo is a keeper"},
      {CollectRefusal::KeeperSnapshot,
       "failed: plan duplicate moves /p/a.jpg: group keeper snapshot is missing or inconsistent"}};
  for (const auto& [refusal, text] : refusals) {
    std::vector<std::string> posts;
    const std::function<std::expected<int, CollectFailure>()> collect = [refusal] {
      return std::expected<int, CollectFailure>(std::unexpected(CollectFailure{refusal, "/p/a.jpg"}));
    };
    duplicates_apply_task<std::string, int, Outcome>([&](std::string m) { posts.push_back(std::move(m)); }, collect,
                                                     apply, finished, core::new_cancel_flag());
    // Exactly one message means that apply was never run after a refusal, since it would have
    // posted "progress 1/2" first.
    EXPECT_EQ(posts, std::vector<std::string>{text});
  }
  std::vector<std::string> posts;
  // The successful path: collect yields 2, apply posts its progress and returns the 2, and
  // finished words it as "moved 2".
  const std::function<std::expected<int, CollectFailure>()> two = [] { return std::expected<int, CollectFailure>(2); };
  duplicates_apply_task<std::string, int, Outcome>([&](std::string m) { posts.push_back(std::move(m)); }, two, apply,
                                                   finished, core::new_cancel_flag());
  EXPECT_EQ(posts, (std::vector<std::string>{"progress 1/2", "moved 2"}));
}

TEST(WindowTasks, GestureRequestsAnswerWithoutAnObserver) {
  // No observer runs in the test: showing says why, hiding drops its failure.
  const auto shown = gesture_request_task(true);
  ASSERT_FALSE(shown.has_value());
  EXPECT_FALSE(shown.error().empty());
  EXPECT_TRUE(gesture_request_task(false).has_value());
  // No payload is a valid answer and comes back as an empty optional, whereas a payload with a
  // point needs the observer and so fails.
  EXPECT_EQ(gesture_payload_request_task(std::nullopt).value(), std::nullopt);
  EXPECT_FALSE(gesture_payload_request_task(platform::GesturePoint{10, 20}).has_value());
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
