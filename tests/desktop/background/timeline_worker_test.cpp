/*
 * Checks how many frames a timeline asks for and how its background worker delivers them, with
 * plain ints as frames and lambdas as producers. Each worker test hands a request to
 * spawn_timeline_worker together with a sender that stores messages in an Inbox. The messages come
 * from another thread, so the tests wait first and read the list under the inbox mutex. A
 * cancelled request sends no finish message, so those tests watch the reference count of the
 * cancel flag to learn that the worker has ended.
 */
#include "desktop/background/timeline_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvanta::desktop::background {
namespace {

struct CountCase {
  // Wins over the size: a valid 1920x1080 with this set still expects 0.
  bool no_frames;
  std::optional<FrameSize> size;
  std::size_t expected;
};

// 81.78 equals 46 * 1920 / 1080. The same factor gives the portrait frame 25.875, and 1024 /
// 25.875 is 39.6, rounded up to 40 before the limit of 24 applies.
TEST(TimelineFrameCount, FollowsStripWidthAndClamps) {
  const std::vector<CountCase> cases = {
      {false, FrameSize{1920, 1080}, 13},  // ceil(1024 / 81.78)
      {false, FrameSize{1080, 1920}, 24},  // 40, clamped
      {false, std::nullopt, 12},
      {true, FrameSize{1920, 1080}, 0},
      {false, FrameSize{100000, 10}, 1},  // one very wide frame still counts
      {false, FrameSize{0, 1080}, 12},    // an unknown dimension is no size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeline_frame_count(c.no_frames, c.size), c.expected)
        << (c.size ? c.size->width : 0) << "x" << (c.size ? c.size->height : 0);
  }
}

// Collects what the worker sends and lets the test wait for the finish.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TimelineMessage<int>> messages;
  // Once set it stays set, so a message after the finish cannot hide it.
  bool finished = false;

  // The returned function holds a pointer to this Inbox, so the Inbox must outlive the worker's
  // last call.
  std::function<bool(TimelineMessage<int>)> sender() {
    return [this](TimelineMessage<int> m) {
      std::lock_guard lock(mutex);
      // The kind is read before the push below, which leaves m moved-from.
      finished = finished || std::holds_alternative<TimelineFinished<>>(m);
      messages.push_back(std::move(m));
      changed.notify_all();
      return true;
    };
  }
  bool wait_finished() {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so a finish that came earlier still counts. After
    // ten seconds without one the result is false.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
  }
};

TimelineRequest<int> request_with(TimelineRequest<int>::Producer producer) {
  TimelineRequest<int> r;
  r.source = "/tmp/clip.mp4";
  r.frame_size = FrameSize{1920, 1080};
  r.generation = 7;
  // Copies of the request share one callable through this pointer.
  r.producer = std::make_shared<const TimelineRequest<int>::Producer>(std::move(producer));
  return r;
}

TEST(TimelineWorker, ForwardsFramesThenFinishWithGeneration) {
  Inbox inbox;
  // A plain integer is enough: the worker writes it before it sends the finish under the inbox
  // mutex, and the test reads it after taking that mutex.
  std::size_t asked = 0;
  auto count = spawn_timeline_worker<int>(
      request_with([&](const auto&, std::size_t n, const auto&, const auto& sink) {
        asked = n;
        for (std::size_t i = 0; i < n; ++i) sink(static_cast<int>(i));
        return std::expected<void, std::string>{};
      }),
      inbox.sender());
  EXPECT_EQ(count, 13u);
  ASSERT_TRUE(inbox.wait_finished());
  std::lock_guard lock(inbox.mutex);
  EXPECT_EQ(asked, 13u);
  // 13 frames and one finish, which must be the last message.
  ASSERT_EQ(inbox.messages.size(), 14u);
  for (std::size_t i = 0; i < 13; ++i) {
    const auto& frame = std::get<TimelineFrame<int>>(inbox.messages[i]);
    EXPECT_EQ(frame.generation, 7u);
    EXPECT_EQ(frame.frame, static_cast<int>(i));
  }
  const auto& done = std::get<TimelineFinished<>>(inbox.messages.back());
  EXPECT_EQ(done.generation, 7u);
  EXPECT_TRUE(done.result.has_value());
}

TEST(TimelineWorker, CancelledRequestSendsNothingAfterTheFlag) {
  Inbox inbox;
  std::mutex gate;
  std::condition_variable released;
  bool go = false;
  auto request = request_with([&](const auto&, std::size_t, const auto& cancel, const auto& sink) {
    sink(1);
    // Parks the producer between its two frames, so the cancel is sure to fall between them.
    std::unique_lock lock(gate);
    released.wait(lock, [&] { return go; });
    sink(2);  // after the cancel: dropped
    (void)cancel;
    // The error must vanish as well: a cancelled run reports neither frames nor a finish.
    return std::expected<void, std::string>(std::unexpected("late failure"));
  });
  auto cancel = request.cancel;
  std::atomic<bool> producer_done{false};
  auto send = inbox.sender();
  spawn_timeline_worker<int>(request, [&](TimelineMessage<int> m) {
    // Set by the arrival of a finish message, not by the producer's return, so it has to stay
    // false here.
    if (std::holds_alternative<TimelineFinished<>>(m)) producer_done = true;
    return send(std::move(m));
  });
  // Waits up to 5 s (1000 * 5 ms) for the first frame, so that the cancel cannot overtake it.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(inbox.mutex);
      if (!inbox.messages.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  core::request_cancel(cancel);
  {
    // Changing go under the mutex keeps it from slipping in between the producer's check and its
    // sleep, which would lose the wake-up.
    std::lock_guard lock(gate);
    go = true;
  }
  released.notify_all();
  // The worker's copy of the request owns the flag too; once it is gone the
  // thread has ended.
  for (int i = 0; i < 2000 && cancel.use_count() > 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The two owners left are the local cancel and request.cancel.
  ASSERT_LE(cancel.use_count(), 2);
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(std::get<TimelineFrame<int>>(inbox.messages[0]).frame, 1);
  EXPECT_FALSE(producer_done);
}

TEST(TimelineWorker, AGatedProducerStartsWhenTheGateOpensAndNotAfterACancel) {
  Inbox inbox;
  std::atomic<bool> started{false};
  auto request = request_with([&](const auto&, std::size_t, const auto&, const auto& sink) {
    started = true;
    sink(1);
    return std::expected<void, std::string>{};
  });
  request.start_after = std::make_shared<TimelineGate>();
  const auto gate = request.start_after;
  spawn_timeline_worker<int>(request, inbox.sender());
  // Gives a worker that ignored the gate time to give itself away.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(started) << "held behind the gate";
  gate->open();
  ASSERT_TRUE(inbox.wait_finished());
  EXPECT_TRUE(started);

  // A request cancelled while it waits ends without a message.
  Inbox cancelled;
  auto held = request_with([&](const auto&, std::size_t, const auto&, const auto&) {
    ADD_FAILURE() << "producer ran after the cancel";
    return std::expected<void, std::string>{};
  });
  held.start_after = std::make_shared<TimelineGate>();
  const core::CancelFlag flag = held.cancel;
  spawn_timeline_worker<int>(held, cancelled.sender());
  // The gate is never opened here, so the cancel alone has to end the wait.
  core::request_cancel(flag);
  for (int i = 0; i < 2000 && flag.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_LE(flag.use_count(), 2);
  std::lock_guard lock(cancelled.mutex);
  EXPECT_TRUE(cancelled.messages.empty());
}

TEST(TimelineWorker, WithoutSourceStartsNothing) {
  Inbox inbox;
  auto request = request_with([](const auto&, std::size_t, const auto&, const auto&) {
    ADD_FAILURE() << "producer ran";
    return std::expected<void, std::string>{};
  });
  request.source.reset();
  // The size would give 13 frames, but without a source the count is 0.
  EXPECT_EQ(spawn_timeline_worker<int>(request, inbox.sender()), 0u);
  std::lock_guard lock(inbox.mutex);
  EXPECT_TRUE(inbox.messages.empty());
}

}  // namespace
}  // namespace quorvanta::desktop::background
