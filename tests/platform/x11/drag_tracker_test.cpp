/*
 * Drives the drag tracker by hand, with no X server: owner_changed reports a new selection owner
 * and pointer_update one poll of time, button mask and position. Each call returns the events it
 * caused, and the tracker keeps the session count, the drag and any pending tap between calls. A
 * drag must therefore be started before polls can choose a ring.
 */
#include "platform/x11/drag_tracker.h"

#include <gtest/gtest.h>

namespace quorvanta::platform {
namespace {

constexpr std::uint16_t kShift = 0x1;
constexpr std::uint16_t kControl = 0x4;
constexpr std::uint16_t kAlt = 0x8;

class DragTrackerTest : public ::testing::Test {
 protected:
  // Starts a drag with the given configuration bytes.
  void start(TriggerConfig config) {
    // The second argument is the selection's timestamp; with the owner it identifies a drag.
    auto events = tracker.owner_changed(0x400001, 10, kButton1Mask, config, 0);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<gesture::Started>(events[0]));
  }

  DragTracker tracker;
  // The first byte picks the mode, 0 for press and 1 for tap. The last three are the rings for
  // Shift, Control and Alt.
  TriggerConfig press{};                          // 0, 1, 0, 1, 2
  TriggerConfig tap{{1, 1, 0, 1, 2}};
};

TEST_F(DragTrackerTest, OwnerWithoutButtonStartsNothing) {
  EXPECT_TRUE(tracker.owner_changed(0x400001, 10, 0, press, 0).empty());
  EXPECT_FALSE(tracker.dragging());
  EXPECT_EQ(tracker.session, 0u);
}

TEST_F(DragTrackerTest, SameOwnerAndTimeIsNoChange) {
  start(press);
  // A repeated notice of one owner at one time must not end the drag or count a second session.
  EXPECT_TRUE(tracker.owner_changed(0x400001, 10, kButton1Mask, press, 0).empty());
  EXPECT_EQ(tracker.session, 1u);
}

TEST_F(DragTrackerTest, NewOwnerEndsThenStarts) {
  start(press);
  // The end has to come before the start, so that a receiver closes the old drag before it opens
  // the new one.
  auto events = tracker.owner_changed(0x500001, 20, kButton1Mask, press, 5);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<gesture::Ended>(events[0]).reason, kEndedOwnerChanged);
  EXPECT_TRUE(std::holds_alternative<gesture::Started>(events[1]));
  EXPECT_EQ(tracker.session, 2u);
}

TEST_F(DragTrackerTest, SessionSaturates) {
  // One more drag would wrap the count to 0 and make later sessions look older, so it stays at the
  // maximum.
  tracker.session = UINT64_MAX;
  start(press);
  EXPECT_EQ(tracker.session, UINT64_MAX);
}

TEST_F(DragTrackerTest, ReleaseEndsWithReasonTwo) {
  start(press);
  auto events = tracker.pointer_update(10, 0, 5, 6);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<gesture::Ended>(events[0]).reason, kEndedButtonReleased);
  EXPECT_FALSE(tracker.dragging());
}

TEST_F(DragTrackerTest, PressModeChoosesAtOnce) {
  start(press);
  // Alt is new in this poll, so its ring, 2, is chosen at once at the polled position.
  auto events = tracker.pointer_update(10, kButton1Mask | kAlt, 7, 8);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<gesture::ModifierRing>(events[0]), (gesture::ModifierRing{7, 8, 2}));
  // Still held: nothing new.
  EXPECT_TRUE(tracker.pointer_update(20, kButton1Mask | kAlt, 7, 8).empty());
}

TEST_F(DragTrackerTest, TwoKeysInOnePollChooseNothing) {
  start(press);
  // Neither key came first, so there is no ring to prefer.
  EXPECT_TRUE(tracker.pointer_update(10, kButton1Mask | kShift | kControl, 1, 1).empty());
}

TEST_F(DragTrackerTest, KeyWithoutRingChoosesNothing) {
  // 255 in Shift's place means that key has no ring.
  start(TriggerConfig{{0, 1, 255, 1, 2}});
  EXPECT_TRUE(tracker.pointer_update(10, kButton1Mask | kShift, 1, 1).empty());
}

TEST_F(DragTrackerTest, KeyHeldWhenTheDragIsNoticedChoosesItsRing) {
  // Shift is already down in the mask that starts the drag. It must not be recorded as seen, or
  // the first poll would find no new press and the ring would never open.
  auto events = tracker.owner_changed(0x400001, 10, kButton1Mask | kShift, press, 0);
  ASSERT_EQ(events.size(), 1u);
  events = tracker.pointer_update(10, kButton1Mask | kShift, 1, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<gesture::ModifierRing>(events[0]), (gesture::ModifierRing{1, 1, 0}));
  // Still held: nothing new.
  EXPECT_TRUE(tracker.pointer_update(20, kButton1Mask | kShift, 1, 1).empty());
}

TEST_F(DragTrackerTest, KeyHeldWhenTheDragIsNoticedTapsOnRelease) {
  tracker.owner_changed(0x400001, 10, kButton1Mask | kControl, tap, 0);
  EXPECT_TRUE(tracker.pointer_update(10, kButton1Mask | kControl, 1, 1).empty());
  // The press counts from the first poll at 10, so the tap lasted 190 ms, within the limit.
  auto events = tracker.pointer_update(200, kButton1Mask, 2, 2);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<gesture::ModifierRing>(events[0]).ring, 1);
}

struct TapCase {
  std::uint64_t held_ms;
  bool chooses;
};

class TapTest : public DragTrackerTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapTest, ControlTapWithinLimit) {
  start(tap);
  EXPECT_TRUE(tracker.pointer_update(1000, kButton1Mask | kControl, 3, 4).empty());
  // The ring opens where the key was let go, (30, 40), and not where it was pressed, (3, 4).
  auto events = tracker.pointer_update(1000 + GetParam().held_ms, kButton1Mask, 30, 40);
  if (GetParam().chooses) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<gesture::ModifierRing>(events[0]), (gesture::ModifierRing{30, 40, 1}));
  } else {
    EXPECT_TRUE(events.empty());
  }
  // A tap that took too long is dropped as well, so it cannot fire on a later poll.
  EXPECT_EQ(tracker.pending_ring, kRingNone);
}

// The limit is inclusive: 400 ms still chooses and 401 does not.
INSTANTIATE_TEST_SUITE_P(Durations, TapTest,
                         ::testing::Values(TapCase{0, true}, TapCase{400, true},
                                           TapCase{401, false}));

TEST_F(DragTrackerTest, SecondKeyCancelsPendingTap) {
  start(tap);
  tracker.pointer_update(0, kButton1Mask | kControl, 0, 0);
  // Shift replaces Control as the pending key. Letting Control go at 20 then chooses nothing, and
  // letting Shift go at 30, after 20 ms, chooses ring 0.
  tracker.pointer_update(10, kButton1Mask | kControl | kShift, 0, 0);  // Shift pending now
  EXPECT_TRUE(tracker.pointer_update(20, kButton1Mask | kShift, 0, 0).empty());
  auto events = tracker.pointer_update(30, kButton1Mask, 0, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<gesture::ModifierRing>(events[0]).ring, 0);
}

}  // namespace
}  // namespace quorvanta::platform
