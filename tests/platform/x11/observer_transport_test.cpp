/*
 * Checks the path a request takes from a caller to the observer thread and back, and the parts
 * that keep a silent X server or thread from blocking it. A sender installed for the whole process
 * carries each GestureRequest over a channel, and requests that want an answer bring their own
 * reply channel. X11SocketSlot owns the connection's socket, and ReplyDeadline cuts that socket
 * when an armed wait runs out. The tests play the observer or the server themselves, with channels
 * and socket pairs, so no X server is needed.
 */
#include "platform/x11/observer_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/x11/channel.h"
#include "platform/x11/reply_deadline.h"
#include "platform/x11/socket_slot.h"

namespace quorvanta::platform {
namespace {

class ObserverTransportTest : public ::testing::Test {
 protected:
  // The installed sender outlives a test, and NothingAttached relies on finding none.
  void TearDown() override { clear_gesture_observer_sender(); }
};

TEST_F(ObserverTransportTest, NothingAttached) {
  auto sent = gesture_observer_send(request::Stop{});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "X11 gesture observer unavailable");
  // With no observer there is nothing to hide, so false counts as done while true is an error. The
  // payload call below makes the same difference between no point and a point.
  EXPECT_TRUE(gesture_observer_call_simple(false).has_value());
  auto shown = gesture_observer_call_simple(true);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), "X11 gesture observer unavailable");
  EXPECT_TRUE(gesture_observer_call_payload(std::nullopt).has_value());
  EXPECT_FALSE(gesture_observer_call_payload(GesturePoint{1, 2}).has_value());
}

TEST_F(ObserverTransportTest, ObserverThreadGone) {
  {
    // Both ends go at the closing brace. The installed sender remains, but without a receiver its
    // channel is closed, which gives another error than having no sender.
    auto [tx, rx] = make_channel<GestureRequest>();
    install_gesture_observer_sender(tx);
  }
  auto sent = gesture_observer_send(request::Stop{});
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "Send X11 gesture request: sending on a closed channel");
}

TEST_F(ObserverTransportTest, SilentObserverTimesOutAndLateAnswerIsDropped) {
  // rx stays alive and unread, so the send succeeds and only the wait for the answer can fail.
  auto [tx, rx] = make_channel<GestureRequest>();
  install_gesture_observer_sender(tx);
  auto shown = gesture_observer_call_simple(true);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), "Wait for X11 gesture observer: timed out waiting on channel");
  // Hiding succeeds although nobody answers here either.
  EXPECT_TRUE(gesture_observer_call_simple(false).has_value());

  // The request is still queued; answering it now reaches nobody.
  auto queued = rx.try_recv();
  // The show request was sent first, so it is the first one out of the queue.
  ASSERT_TRUE(queued.has_value());
  auto& present = std::get<request::Present>(*queued);
  EXPECT_TRUE(present.show);
  // The caller's receiving end went away when it timed out, so send returns false.
  EXPECT_FALSE(present.reply.send(std::optional<GesturePoint>{}));
}

TEST_F(ObserverTransportTest, AnswersReachTheCaller) {
  auto [tx, rx] = make_channel<GestureRequest>();
  install_gesture_observer_sender(tx);
  std::thread observer([&rx] {
    // Two rounds match the two calls made below. A closed channel ends the thread early.
    for (int i = 0; i < 2; ++i) {
      auto request = rx.recv();
      if (!request) return;
      if (auto* position = std::get_if<request::PositionWheel>(&*request)) {
        // The observer's own error text has to reach the caller unchanged.
        position->reply.send(std::unexpected(std::string("Position X11 wheel: no")));
      } else if (auto* query = std::get_if<request::QueryDropPointer>(&*request)) {
        query->reply.send(std::optional<GesturePoint>(GesturePoint{3, 4}));
      }
    }
  });
  auto placed = gesture_observer_call_payload(GesturePoint{1, 2});
  auto pointer = gesture_observer_query_drop_pointer();
  // Joined before the first ASSERT: a return with the thread still joinable would end the process.
  observer.join();
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "Position X11 wheel: no");
  ASSERT_TRUE(pointer.has_value());
  EXPECT_EQ(*pointer, (GesturePoint{3, 4}));
}

TEST(X11SocketSlot, StoreAfterStopFails) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  X11SocketSlot slot;
  // The stop comes before any socket is there, and the slot has to remember it for the later
  // store.
  slot.stop_socket();
  // store takes ownership even when it refuses, so the test closes only pair[1].
  auto stored = slot.store(UniqueFd(pair[0]));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "X11 observation stopped");
  char byte;
  EXPECT_EQ(::read(pair[1], &byte, 1), 0);  // the stored end was shut down and closed
  ::close(pair[1]);
}

TEST(ReplyDeadline, ExpiredDeadlineCutsTheSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  auto slot = std::make_shared<X11SocketSlot>();
  ASSERT_TRUE(slot->store(UniqueFd(pair[0])).has_value());
  // The slot is shared, so the watchdog can cut the socket while the test still asks the slot for
  // its state.
  auto deadline = ReplyDeadline::start(slot, std::chrono::milliseconds(1));
  ASSERT_TRUE(deadline.has_value());
  (*deadline)->arm();
  char byte;
  // Blocks until the watchdog shuts the socket down: then reads end of file.
  EXPECT_EQ(::read(pair[1], &byte, 1), 0);
  // Cut, not stopped: the observer may connect again afterwards.
  EXPECT_FALSE(slot->stopped());
  // The end of file can be seen before expired() turns true, hence the polling for up to 1000 * 5
  // ms = 5 s.
  for (int i = 0; i < 1000 && !(*deadline)->expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE((*deadline)->expired());
  ::close(pair[1]);
}

// On a loaded machine the observer can be slow to read a reply that came in
// time: while the server's answer waits unread the deadline starts again,
// and only once the server has gone silent is the socket cut.
TEST(ReplyDeadline, AnswerWaitingUnreadIsNoSilentServer) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // The slot owns pair[0], so the test reads as the observer through a duplicate descriptor of the
  // same socket.
  const UniqueFd observer(::dup(pair[0]));
  auto slot = std::make_shared<X11SocketSlot>();
  ASSERT_TRUE(slot->store(UniqueFd(pair[0])).has_value());
  auto deadline = ReplyDeadline::start(slot, std::chrono::milliseconds(20), std::chrono::milliseconds(20));
  ASSERT_TRUE(deadline.has_value());
  const char reply = 'r';
  // Written before arm(), so the answer is already waiting when the first deadline runs out.
  ASSERT_EQ(::write(pair[1], &reply, 1), 1);
  (*deadline)->arm();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // fifteen deadlines
  EXPECT_FALSE((*deadline)->expired());

  char byte = 0;
  // Empties the receive buffer. With nothing left unread, the next deadline counts as silence.
  ASSERT_EQ(::read(observer.get(), &byte, 1), 1);  // the observer takes the reply
  for (int i = 0; i < 1000 && !(*deadline)->expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE((*deadline)->expired());
  // A shutdown acts on the connection and not on one descriptor, so end of file arrives although
  // the duplicate is still open.
  EXPECT_EQ(::read(pair[1], &byte, 1), 0);  // cut
  ::close(pair[1]);
}

TEST(ReplyDeadline, DisarmedDeadlineNeverFires) {
  auto slot = std::make_shared<X11SocketSlot>();
  {
    // The deadline is destroyed at the end of the block. If that waited for the timeout, the test
    // would hang for an hour.
    auto deadline = ReplyDeadline::start(slot, std::chrono::hours(1));
    ASSERT_TRUE(deadline.has_value());
    (*deadline)->arm();
    (*deadline)->disarm();
    EXPECT_FALSE((*deadline)->expired());
  }
  EXPECT_FALSE(slot->stopped());
}

TEST(JoinOrDetach, SilentThreadIsDetached) {
  // done_tx lives until the test ends, so the channel neither delivers a signal nor closes, and
  // the wait has to run its full 10 ms.
  auto [done_tx, done_rx] = make_channel<DoneSignal>();
  // Shared and captured by value, because the detached worker may still read the flag after the
  // test has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([release, tx = done_tx] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  join_or_detach(done_rx, worker, std::chrono::milliseconds(10));
  EXPECT_FALSE(worker.joinable());
  // Lets the detached worker leave its loop.
  release->store(true);

  auto [tx2, rx2] = make_channel<DoneSignal>();
  // This thread does signal, so the default wait can end early. joinable() is false after a join
  // as well as after a detach.
  std::thread signalling([tx = tx2] { tx.send(DoneSignal{}); });
  join_or_detach(rx2, signalling);
  EXPECT_FALSE(signalling.joinable());
}

}  // namespace
}  // namespace quorvanta::platform
