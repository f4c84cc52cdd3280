/*
 * Checks that a StagingOrder lets queued tasks run on a small pool while an early one is stuck,
 * yet hands them to its callback in submission order. Gate supplies both the stall and a count of
 * finished tasks, and Member carries its own index and failure flag to the callback. The first
 * test compares the count with what the callback has seen before and after the gate opens. The
 * second makes two members fail and expects the lower index to decide the result.
 */
#include "engines/archive/staging_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engines/archive/archive_errors.h"

namespace quorvanta::engines::archive {
namespace {

// A member whose data step counts itself, fails when told to, and (the
// first one) waits until it is let go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::atomic<int> ran{0};

  void wait_open() {
    std::unique_lock lock(mutex);
    // Opened by the test; the bound only keeps a broken order from hanging.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  void let_go() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

struct Member final : StagingTask {
  Member(Gate& g, int i, bool blocks, bool fails)
      : gate(g), index(i), blocks_(blocks), fails_(fails) {}
  void run(const std::atomic<bool>&) override {
    if (blocks_) gate.wait_open();
    // Set before the count goes up, so a member that has been counted already holds its final
    // flag.
    failed = fails_;
    gate.ran.fetch_add(1);
  }
  Gate& gate;
  int index;
  bool failed = false;
  bool blocks_;
  bool fails_;
};

TEST(StagingOrderTest, MembersAfterASlowOneStageWhileItRunsAndComeBackInOrder) {
  constexpr int kMembers = 200;
  constexpr std::size_t kUnfinished = 8;
  Gate gate;
  std::vector<int> taken;
  StagingPool pool(3);
  ASSERT_TRUE(pool.started());
  StagingOrder order(
      pool, 1000, UINT64_MAX,
      [&](StagingTask& task) -> core::Result<void> {
        taken.push_back(static_cast<Member&>(task).index);
        return {};
      },
      kUnfinished);
  int most_outstanding = 0;
  for (int i = 0; i < kMembers; ++i) {
    ASSERT_TRUE(order.submit(std::make_shared<Member>(gate, i, i == 0, false)));
    // Submitted minus finished members: after member 9 is submitted, i + 1 is 10, so at least two
    // must have finished to stay within 8.
    most_outstanding = std::max(most_outstanding, i + 1 - gate.ran.load());
  }
  EXPECT_LE(most_outstanding, static_cast<int>(kUnfinished));
  // The members after the first run while it is still held (the last few
  // handed over may wait for the pass to ask for them).
  const int ahead = kMembers - static_cast<int>(kUnfinished);
  for (int wait = 0; wait < 2000 && gate.ran.load() < ahead; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(gate.ran.load(), ahead);
  // Member 0 counts itself only after the gate opens, so the total stays below 200 until then.
  EXPECT_LT(gate.ran.load(), kMembers);
  EXPECT_TRUE(taken.empty()) << "nothing comes back before the first member";
  gate.let_go();
  ASSERT_TRUE(order.drain());
  ASSERT_EQ(taken.size(), std::size_t{kMembers});
  for (int i = 0; i < kMembers; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
}

TEST(StagingOrderTest, TheFirstFailureInMemberOrderEnds) {
  Gate gate;
  gate.let_go();
  std::vector<int> taken;
  StagingPool pool(4);
  ASSERT_TRUE(pool.started());
  StagingOrder order(
      pool, 1000, UINT64_MAX,
      [&](StagingTask& task) -> core::Result<void> {
        const auto& member = static_cast<Member&>(task);
        if (member.failed) {
          return std::unexpected(archive_error(core::ErrorKind::DecodeFailed, "a.zip",
                                               "member " + std::to_string(member.index)));
        }
        taken.push_back(member.index);
        return {};
      },
      8);
  core::Result<void> result;
  for (int i = 0; i < 100 && result; ++i) {
    // Members 30 and 60 both fail; the loop stops at the first submit that returns an error,
    // otherwise drain has to deliver it.
    result = order.submit(std::make_shared<Member>(gate, i, false, i == 30 || i == 60));
  }
  if (result) result = order.drain();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "member 30");
  // Members 0 to 29 come before the failure, so exactly 30 are taken.
  ASSERT_EQ(taken.size(), std::size_t{30});
  EXPECT_EQ(taken.back(), 29);
}

}  // namespace
}  // namespace quorvanta::engines::archive
