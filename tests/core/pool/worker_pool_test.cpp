/*
 * Runs a worker pool with scripted engines and checks its job states, event order, limits,
 * cancellation, retention and shutdown. A test calls start() to build the pool and take its event
 * receiver, then submit() to queue numbered inputs. It then calls read_until(), which files events
 * by job so that finished(), reached() and states() can answer from that history. Where a test
 * needs a job held at a known point, the engine run blocks on a Gate, which fixes the order of
 * steps instead of leaving it to thread timing. The last test checks the state transition table
 * without a pool.
 */
#include "core/pool/worker_pool.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "core/subprocess/named_thread.h"
#include "tests/core/runner/job_fixture.h"

namespace quorvanta::core {
namespace {

using testing::expect_error;
using testing::stage_text;

// Holds engines inside their run until the test opens it.
class Gate {
 public:
  // Announces the arrival on the condition variable that runs also sleep on, so await_waiters()
  // wakes to recount. Once the gate is open, later callers are still counted but pass straight
  // through.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void await_waiters(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  // Serves two conditions, open_ and the waiter count, hence notify_all: notify_one could wake a
  // thread whose own condition is still false.
  std::condition_variable changed_;
  bool open_ = false;
  // Counts arrivals and is never lowered, so await_waiters(1) stays satisfied after the first run
  // has left.
  int waiting_ = 0;
};

// Indexes the table by the variant's active alternative, so the names must keep the order in which
// JobState lists its alternatives. The stage is ignored: JobRunning at any stage gives "Running".
std::string_view state_name(const JobState& state) {
  static constexpr std::string_view kNames[] = {"Queued", "Running", "Committing", "Succeeded", "Failed", "Cancelled"};
  return kNames[state.index()];
}

class WorkerPoolTest : public testing::JobFixture {
 protected:
  void start(std::size_t workers, std::size_t pending, std::size_t retention, testing::TestEngine::RunFn run) {
    auto pool = create_worker_pool(workers, pending, retention, registry(std::move(run)));
    ASSERT_TRUE(pool) << error_text(pool.error());
    pool_ = std::move(*pool);
    events_ = job_pool_take_events(*pool_);
    ASSERT_NE(events_, nullptr);
  }

  // Numbers inputs across the whole test, not per batch: the first job is in0.png, which some
  // engines below pick out by name. A refused submission uses up its numbers too.
  Result<BatchSubmission> submit(std::size_t count) {
    std::vector<PlannedJob> jobs;
    for (std::size_t i = 0; i < count; ++i) jobs.push_back(job(fmt::format("in{}.png", next_input_++)));
    return submit_batch(*pool_, std::move(jobs));
  }

  // Reads events until `done` holds; fails the test after a generous wait.
  void read_until(const std::function<bool()>& done) {
    // done() is asked before each read, so a condition history_ already meets consumes nothing. A
    // received event counts as a spin just like a 100 ms timeout, so the limit is about 60 seconds
    // of silence or 600 events.
    for (int spins = 0; !done(); ++spins) {
      ASSERT_LT(spins, 600) << "events stopped arriving";
      if (auto event = events_->recv_timeout(std::chrono::milliseconds(100))) {
        history_[event->job_id].push_back(*event);
      }
    }
  }

  bool finished(JobId id) const {
    auto it = history_.find(id);
    return it != history_.end() && job_state_finished(it->second.back().state);
  }
  // Searches the whole history because a fast job may be past the wanted state by the time its
  // events are read.
  bool reached(JobId id, std::string_view state) const {
    auto it = history_.find(id);
    if (it == history_.end()) return false;
    for (const JobEvent& event : it->second) {
      if (state_name(event.state) == state) return true;
    }
    return false;
  }
  // Merges neighbours of the same name, so Running events for Sniff, Decode and Encode become one
  // "Running". at() throws for a job without events, so wait for one first.
  std::vector<std::string_view> states(JobId id) const {
    std::vector<std::string_view> names;
    for (const JobEvent& event : history_.at(id)) {
      if (names.empty() || names.back() != state_name(event.state)) names.push_back(state_name(event.state));
    }
    return names;
  }

  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<JobEventReceiver> events_;
  std::map<JobId, std::vector<JobEvent>> history_;
  int next_input_ = 0;
  Gate gate_;
  Gate second_gate_;
};

// Engine body shared by most tests: two stage reports, which add Running events, then one staged
// output.
Result<EngineOutput> stage_small(JobContext& context) {
  QV_TRY(job_report_stage(context, JobStage::Decode));
  QV_TRY(job_report_stage(context, JobStage::Encode));
  return stage_text(context, "small");
}

TEST_F(WorkerPoolTest, ABatchRunsEndToEndWithOrderedEventsAndMonotoneProgress) {
  std::vector<std::string> threads;
  std::mutex threads_lock;
  start(2, 4, 16, [&](const PlannedJob&, JobContext& context) {
    // Guards the vector, and is held through stage_small(), so the two workers' engine runs never
    // overlap in this test.
    std::lock_guard lock(threads_lock);
    threads.push_back(current_thread_name());
    return stage_small(context);
  });
  EXPECT_EQ(job_pool_take_events(*pool_), nullptr);  // the receiver is taken once
  auto batch = submit(3);
  ASSERT_TRUE(batch) << error_text(batch.error());
  ASSERT_EQ(batch->job_ids.size(), 3U);
  read_until([&] { return finished(batch->job_ids[0]) && finished(batch->job_ids[1]) && finished(batch->job_ids[2]); });
  for (JobId id : batch->job_ids) {
    EXPECT_EQ(states(id), (std::vector<std::string_view>{"Queued", "Running", "Committing", "Succeeded"}));
    const std::vector<JobEvent>& events = history_.at(id);
    EXPECT_EQ(events.front().progress, 0.0F);
    // The engine never reports Sniff, so this event and its 0.05 come from outside the run, ahead
    // of the Decode report.
    EXPECT_EQ(events[1].state, JobState{JobRunning{JobStage::Sniff}});
    EXPECT_EQ(events[1].progress, 0.05F);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].progress, events[i - 1].progress);
    EXPECT_EQ(events.back().progress, 1.0F);
    for (const JobEvent& event : events) EXPECT_EQ(event.batch_id, batch->batch_id);
    const auto state = job_pool_job_state(*pool_, id);
    ASSERT_TRUE(state);
    ASSERT_TRUE(std::holds_alternative<JobSucceeded>(*state));
    EXPECT_EQ(std::get<JobSucceeded>(*state).report.outputs.size(), 1U);
  }
  EXPECT_EQ(outputs(), (std::vector<std::string>{"in0 cropped.png", "in1 cropped.png", "in2 cropped.png"}));
  // Which worker takes which job is left open; one thread may have run all three.
  for (const std::string& name : threads) EXPECT_TRUE(name == "quorvanta-0" || name == "quorvanta-1") << name;
}

TEST_F(WorkerPoolTest, WorkersAreNamedByIndexAndAFailedStartJoinsTheOthers) {
  std::vector<std::string> names;
  WorkerSpawner record_names = [&names](std::string name, std::function<void()> body) {
    names.push_back(name);
    return spawn_named_thread(std::move(name), std::move(body));
  };
  auto pool = create_worker_pool(3, 1, 1, empty_engine_registry(), record_names);
  ASSERT_TRUE(pool);
  EXPECT_EQ(names, (std::vector<std::string>{"quorvanta-0", "quorvanta-1", "quorvanta-2"}));

  int started = 0;
  WorkerSpawner second_fails = [&started](std::string name, std::function<void()> body)
      -> std::expected<std::thread, IoError> {
    // The first worker starts for real and the second spawn fails with EAGAIN, reported as
    // WouldBlock. Destroying a joinable std::thread terminates the process, so reaching the checks
    // below means the started worker was not simply dropped.
    if (++started == 2) return std::unexpected(IoError::from_errno(EAGAIN));
    return spawn_named_thread(std::move(name), std::move(body));
  };
  auto failed = create_worker_pool(3, 1, 1, empty_engine_registry(), second_fails);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().operation, "spawn conversion worker");
  EXPECT_EQ(failed.error().io_kind, IoErrorKind::WouldBlock);

  expect_error(create_worker_pool(0, 1, 1, empty_engine_registry()), ErrorKind::InvalidOptions, "create worker pool",
               "workers and queue capacity must be positive");
  expect_error(create_worker_pool(1, 0, 1, empty_engine_registry()), ErrorKind::InvalidOptions, "create worker pool",
               "workers and queue capacity must be positive");
}

TEST_F(WorkerPoolTest, PendingBatchLimitCountsQueuedBatchesNotJobs) {
  start(1, 1, 64, [this](const PlannedJob&, JobContext& context) {
    gate_.wait();
    return stage_small(context);
  });
  expect_error(submit_batch(*pool_, {}), ErrorKind::InvalidOptions, "submit batch", "empty batch");
  auto first = submit(1);
  ASSERT_TRUE(first);
  // Without this wait the first batch might still be queued and fill the single pending slot, and
  // the next submission would be refused.
  gate_.await_waiters(1);  // the first batch has started: it no longer counts
  auto second = submit(10);  // ten jobs are one pending batch
  ASSERT_TRUE(second) << error_text(second.error());
  expect_error(submit(1), ErrorKind::QueueFull, "submit batch", "pending batch queue is full");

  // A queued job cancelled before it started never runs.
  const JobId skipped = second->job_ids[0];
  EXPECT_EQ(job_pool_cancel_job(*pool_, skipped), CancelOutcome::Requested);
  // The only worker is still held at the gate, so the Cancelled event has to arrive without a
  // worker reaching the job.
  read_until([&] { return finished(skipped); });
  EXPECT_EQ(states(skipped), (std::vector<std::string_view>{"Queued", "Cancelled"}));
  EXPECT_FALSE(job_pool_forget_job(*pool_, first->job_ids[0]));  // still running

  gate_.open();
  const JobId last = second->job_ids.back();
  read_until([&] { return reached(last, "Running"); });
  auto third = submit(1);  // every job of the second batch has started
  ASSERT_TRUE(third) << error_text(third.error());
  read_until([&] { return finished(third->job_ids[0]); });
  EXPECT_EQ(outputs().size(), 11U);  // the first batch, nine of ten, the third
  EXPECT_EQ(job_pool_cancel_job(*pool_, skipped), CancelOutcome::NotActive);
  EXPECT_EQ(job_pool_cancel_job(*pool_, 999999999), CancelOutcome::NotActive);
}

TEST_F(WorkerPoolTest, CancellationStopsARunningJobButComesTooLateAfterItsCommit) {
  // The return type is spelled out because the branches return EngineOutput and
  // Result<EngineOutput>, which a lambda cannot deduce together.
  start(1, 4, 64, [this](const PlannedJob& planned, JobContext& context) -> Result<EngineOutput> {
    if (planned.inputs.front().file_name == "in0.png") {
      // This run commits first, then waits: the next cancel request is too late.
      QV_TRY(commit_cancel_flag(context.cancel, planned.inputs.front().path));
      gate_.wait();
      return EngineOutput{ActionOutputs{}};
    }
    // Needs its own gate: gate_ is already open and has counted the first run, so it would neither
    // stop this one nor show its arrival.
    second_gate_.wait();
    QV_TRY(check_job_deadline(context));
    return stage_small(context);
  });
  record_.output_kind = OutputKind::None;
  auto committed = submit(1);
  ASSERT_TRUE(committed);
  gate_.await_waiters(1);
  // A run counted at the gate has already passed commit_cancel_flag(), so the answer does not
  // depend on timing.
  EXPECT_EQ(job_pool_cancel_job(*pool_, committed->job_ids[0]), CancelOutcome::TooLate);
  gate_.open();
  read_until([&] { return finished(committed->job_ids[0]); });
  EXPECT_EQ(states(committed->job_ids[0]), (std::vector<std::string_view>{"Queued", "Running", "Committing", "Succeeded"}));

  record_.output_kind = OutputKind::Files;
  auto running = submit(1);
  ASSERT_TRUE(running);
  second_gate_.await_waiters(1);
  const auto outcomes = job_pool_cancel_batch(*pool_, running->batch_id);
  ASSERT_EQ(outcomes.size(), 1U);
  EXPECT_EQ(outcomes[0], (std::pair<JobId, CancelOutcome>{running->job_ids[0], CancelOutcome::Requested}));
  second_gate_.open();
  read_until([&] { return finished(running->job_ids[0]); });
  EXPECT_EQ(states(running->job_ids[0]), (std::vector<std::string_view>{"Queued", "Running", "Cancelled"}));
  EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(WorkerPoolTest, RetentionDropsTheOldestFinishedJobs) {
  start(1, 4, 2, [](const PlannedJob&, JobContext& context) { return stage_small(context); });
  std::vector<JobId> ids;
  for (int i = 0; i < 3; ++i) {
    auto batch = submit(1);
    ASSERT_TRUE(batch);
    ids.push_back(batch->job_ids[0]);
    // Finishing each job before submitting the next fixes their order of age, so with two kept,
    // the first id is the one to go.
    read_until([&] { return finished(ids.back()); });
  }
  // The worker retires a job just after its last event.
  for (int spins = 0; job_pool_job_state(*pool_, ids[0]) && spins < 3000; ++spins) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(job_pool_job_state(*pool_, ids[0]));
  EXPECT_EQ(job_pool_cancel_job(*pool_, ids[0]), CancelOutcome::NotActive);
  EXPECT_FALSE(job_pool_forget_job(*pool_, ids[0]));
  EXPECT_TRUE(job_pool_job_state(*pool_, ids[1]));
  EXPECT_TRUE(job_pool_forget_job(*pool_, ids[1]));
  EXPECT_FALSE(job_pool_job_state(*pool_, ids[1]));
}

TEST_F(WorkerPoolTest, AThrowingEngineFailsOnlyItsJob) {
  start(1, 4, 64, [](const PlannedJob& planned, JobContext& context) -> Result<EngineOutput> {
    // With a single worker, the success of the second job also shows that the worker outlived this
    // exception.
    if (planned.inputs.front().file_name == "in0.png") throw std::runtime_error("engine bug");
    return stage_small(context);
  });
  auto batch = submit(2);
  ASSERT_TRUE(batch);
  read_until([&] { return finished(batch->job_ids[0]) && finished(batch->job_ids[1]); });
  const JobState& failed = history_.at(batch->job_ids[0]).back().state;
  ASSERT_TRUE(std::holds_alternative<JobFailed>(failed)) << job_state_text(failed);
  const Error& error = std::get<JobFailed>(failed).error;
  EXPECT_EQ(error.kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(error.operation, "convert file");
  EXPECT_EQ(error.detail, "Quorvanta hit an internal error while converting in0.png. Nothing was saved.");
  EXPECT_TRUE(std::holds_alternative<JobSucceeded>(history_.at(batch->job_ids[1]).back().state));
  EXPECT_EQ(crash_logs(), 1U);
}

TEST_F(WorkerPoolTest, ShutdownCancelsQueuedJobsLetsRunningOnesFinishAndRefusesNewWork) {
  start(1, 4, 64, [this](const PlannedJob&, JobContext& context) {
    gate_.wait();
    return stage_small(context);
  });
  auto batch = submit(2);
  ASSERT_TRUE(batch);
  gate_.await_waiters(1);
  // Runs on its own thread because the running job cannot end until this thread opens the gate; a
  // shutdown that waits for the job would block here for good.
  std::thread stopper([this] { job_pool_shutdown(*pool_); });
  // The queued job must be seen as cancelled before the gate opens; otherwise the worker could
  // finish the first job and start the second.
  read_until([&] { return finished(batch->job_ids[1]); });
  gate_.open();
  stopper.join();
  read_until([&] { return finished(batch->job_ids[0]); });
  EXPECT_EQ(states(batch->job_ids[0]), (std::vector<std::string_view>{"Queued", "Running", "Committing", "Succeeded"}));
  EXPECT_EQ(states(batch->job_ids[1]), (std::vector<std::string_view>{"Queued", "Cancelled"}));
  expect_error(submit(1), ErrorKind::Shutdown, "submit batch", "worker pool is shut down");
  job_pool_shutdown(*pool_);  // a second shutdown does nothing more
}

TEST(JobStateTest, TransitionsOutsideTheTableAreRefusedWithBothStates) {
  EXPECT_TRUE(transition_job_state(JobQueued{}, JobRunning{JobStage::Sniff}));
  // A change of stage is itself a move from Running to Running, so the table has to allow it.
  EXPECT_TRUE(transition_job_state(JobRunning{JobStage::Decode}, JobRunning{JobStage::Encode}));
  EXPECT_TRUE(transition_job_state(JobCommitting{}, JobFailed{}));
  auto refused = transition_job_state(JobQueued{}, JobFailed{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidTransition);
  EXPECT_EQ(refused.error().operation, "transition job");
  EXPECT_TRUE(refused.error().detail.starts_with("Queued -> Failed { error: Error {")) << refused.error().detail;
  EXPECT_EQ(transition_job_state(JobCommitting{}, JobCancelled{}).error().detail, "Committing -> Cancelled");
  // The cut at 41 characters falls inside "Succeeded", so the check does not depend on how the
  // report is printed.
  EXPECT_EQ(transition_job_state(JobRunning{JobStage::SourceCheck}, JobSucceeded{}).error().detail.substr(0, 41),
            "Running { stage: SourceCheck } -> Succeed");
  EXPECT_FALSE(transition_job_state(JobCancelled{}, JobRunning{}));
}

}  // namespace
}  // namespace quorvanta::core
