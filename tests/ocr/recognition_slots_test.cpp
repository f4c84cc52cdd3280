// RecognitionSlots: the limit on recognitions at once, and a cancelled waiter.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ocr/recognition_slots.h"

namespace quorvanta::ocr {
namespace {

using namespace std::chrono_literals;

TEST(RecognitionSlotsTest, HoldersNeverExceedTheCount) {
  struct Case {
    std::uint64_t count;
    std::uint64_t limit;  // the count a zero is raised to
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    RecognitionSlots slots(c.count);
    EXPECT_EQ(slots.count(), c.limit);
    std::atomic<std::uint64_t> active{0};
    std::atomic<std::uint64_t> most{0};
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
          const RecognitionSlot slot(slots, core::new_cancel_flag());
          ASSERT_TRUE(slot.held());
          const std::uint64_t now = ++active;
          std::uint64_t seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(15ms);
          --active;
        });
      }
    }
    EXPECT_EQ(most.load(), c.limit) << "count " << c.count;
  }
}

TEST(RecognitionSlotsTest, CancelledWaiterLeavesWithoutASlot) {
  RecognitionSlots slots(1);
  const core::CancelFlag running = core::new_cancel_flag();
  std::optional<RecognitionSlot> first(std::in_place, slots, running);
  ASSERT_TRUE(first->held());

  const core::CancelFlag cancel = core::new_cancel_flag();
  std::atomic<bool> left{false};
  bool held = true;
  std::jthread waiter([&] {
    held = slots.acquire(cancel);
    left = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(left.load()) << "waits while the slot is held";
  ASSERT_TRUE(core::request_cancel(cancel));
  waiter.join();
  EXPECT_FALSE(held);

  // An already cancelled caller gets no slot even when one is free, and the
  // freed slot still goes to the next caller at once.
  first.reset();
  EXPECT_FALSE(slots.acquire(cancel));
  const RecognitionSlot next(slots, running);
  EXPECT_TRUE(next.held());
}

}  // namespace
}  // namespace quorvanta::ocr
