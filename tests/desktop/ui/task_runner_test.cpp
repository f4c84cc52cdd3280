/*
 * Checks that the runner keeps to its thread cap and refuses work after shutdown, and that a
 * failed background task still ends in a message. Jobs wait at a shared gate, so the first ones
 * are still busy while the rest are spawned.
 */
#include "desktop/background/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "desktop/background/background_task.h"

namespace quorvanta::desktop::background {
namespace {

TEST(TaskRunnerTest, RunsAtMostTheCapAndQueuesTheRest) {
  TaskRunner runner(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(runner.spawn([&] {
      const int now = ++running;
      int seen = peak.load();
      // Raises the peak without a lock. A failed exchange reloads `seen`, so the loop ends once
      // another job has stored a value at least as high.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      --running;
      ++done;
    }));
  }
  EXPECT_LE(runner.thread_count(), 2u);
  release.set_value();
  while (done.load() < 6) std::this_thread::yield();
  EXPECT_LE(peak.load(), 2);
  runner.shutdown();
  EXPECT_FALSE(runner.spawn([] {}));
}

TEST(BackgroundTaskTest, FailuresBecomeTheirTexts) {
  using Msg = std::string;
  auto map = [](TaskResult<int> r) -> Msg { return r ? std::to_string(*r) : r.error(); };
  auto ok = run_background_task<int, Msg>("ok", [] { return TaskResult<int>(7); }, map);
  auto thrown = run_background_task<int, Msg>(
      "throws", []() -> TaskResult<int> { throw std::runtime_error("boom"); }, map);
  const auto* perform = ok.find<ui::Action<Msg>::Perform>();
  ASSERT_NE(perform, nullptr);
  EXPECT_EQ(perform->work(), "7");
  // The exception's own "boom" does not get through; a fixed text replaces it.
  EXPECT_EQ(thrown.find<ui::Action<Msg>::Perform>()->work(), std::string(kTaskStoppedText));
  EXPECT_EQ(perform->refused("Resource temporarily unavailable"),
            "Start background operation: Resource temporarily unavailable");
}

}  // namespace
}  // namespace quorvanta::desktop::background
