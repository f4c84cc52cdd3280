// The reply watchdog of the gesture observer's connection.
//
// The observer arms a deadline before it waits for the X server and disarms
// it afterwards; when an armed deadline passes (and, with a grace period,
// the server then sends nothing for the grace as well), the watchdog thread `quorvanta-x11-deadline`
// sets `expired` and cuts the connection's socket through the X11SocketSlot,
// so that the blocked read fails at once. A server whose answer waits unread
// (the observer is late on a loaded machine) starts the deadline again. Owned
// and used by one thread (the observer); the watchdog shares only its
// channels, the flag and the slot.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "platform/x11/channel.h"
#include "platform/x11/socket_slot.h"

namespace quorvanta::platform {

namespace deadline {
struct Arm {
  std::chrono::steady_clock::time_point at;
};
struct Disarm {};
struct Stop {};
}  // namespace deadline

using DeadlineCommand = std::variant<deadline::Arm, deadline::Disarm, deadline::Stop>;

struct DoneSignal {};

inline constexpr std::chrono::milliseconds kReplyTimeout{250};
inline constexpr std::chrono::milliseconds kJoinWait{300};

class ReplyDeadline {
 public:
  // Starts the watchdog; the failure is the system's text for a thread that
  // could not be spawned. Without a grace period a passed deadline cuts at
  // once; with one, only a server silent for the grace as well is cut.
  static std::expected<std::unique_ptr<ReplyDeadline>, std::string> start(
      std::shared_ptr<X11SocketSlot> slot, std::chrono::milliseconds timeout = kReplyTimeout,
      std::chrono::milliseconds grace = {});

  // Stops the watchdog: joined when it signals within 300 ms, else detached.
  ~ReplyDeadline();
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

  void arm();
  void disarm();
  bool expired() const { return expired_->load(); }

 private:
  ReplyDeadline() = default;

  Sender<DeadlineCommand> commands_;
  Receiver<DoneSignal> done_;
  std::chrono::milliseconds timeout_{kReplyTimeout};
  std::shared_ptr<std::atomic<bool>> expired_;
  std::thread thread_;
};

// Waits at most `wait` for the done signal; joins the thread when it came,
// detaches it otherwise.
void join_or_detach(Receiver<DoneSignal>& done, std::thread& thread,
                    std::chrono::milliseconds wait = kJoinWait);

}  // namespace quorvanta::platform
