#include "platform/x11/reply_deadline.h"

#include <optional>

#include "platform/x11/named_thread.h"

namespace quorvanta::platform {
namespace {

void watchdog(Receiver<DeadlineCommand> commands, Sender<DoneSignal> done,
              std::shared_ptr<std::atomic<bool>> expired, std::shared_ptr<X11SocketSlot> slot,
              std::chrono::milliseconds timeout, std::chrono::milliseconds grace) {
  std::optional<std::chrono::steady_clock::time_point> armed;
  for (;;) {
    auto command = armed ? commands.recv_until(*armed) : commands.recv();
    if (!command && command.error() == RecvError::Timeout) {
      // With a grace period the deadline covers a whole turn of the
      // observer, and on a loaded machine a turn of several round trips can
      // outlast it while every reply comes in time. Only a server that stays
      // silent is cut off: when something arrives on the socket within the
      // grace (or the observer moves on and says so) the deadline starts
      // again.
      if (grace.count() > 0 && slot->server_spoke(grace, commands.wake_descriptor())) {
        armed = std::chrono::steady_clock::now() + timeout;
        continue;
      }
      command = commands.try_recv();
      if (!command && command.error() == RecvError::Timeout) {
        expired->store(true);
        slot->cut_socket();
        break;
      }
    }
    if (!command) break;
    if (auto* arm = std::get_if<deadline::Arm>(&*command)) {
      armed = arm->at;
    } else if (std::holds_alternative<deadline::Disarm>(*command)) {
      armed.reset();
    } else {
      break;
    }
  }
  done.send(DoneSignal{});
}

}  // namespace

std::expected<std::unique_ptr<ReplyDeadline>, std::string> ReplyDeadline::start(
    std::shared_ptr<X11SocketSlot> slot, std::chrono::milliseconds timeout, std::chrono::milliseconds grace) {
  std::unique_ptr<ReplyDeadline> owner(new ReplyDeadline());
  auto [command_tx, command_rx] = make_channel<DeadlineCommand>();
  auto [done_tx, done_rx] = make_channel<DoneSignal>();
  owner->expired_ = std::make_shared<std::atomic<bool>>(false);
  owner->timeout_ = timeout;
  auto thread = spawn_named_thread(
      "quorvanta-x11-deadline",
      [commands = std::make_shared<Receiver<DeadlineCommand>>(std::move(command_rx)),
       done = std::move(done_tx), expired = owner->expired_, slot = std::move(slot), timeout,
       grace]() mutable {
        watchdog(std::move(*commands), std::move(done), std::move(expired), std::move(slot), timeout, grace);
      });
  if (!thread) return std::unexpected(thread.error());
  owner->commands_ = std::move(command_tx);
  owner->done_ = std::move(done_rx);
  owner->thread_ = std::move(*thread);
  return owner;
}

ReplyDeadline::~ReplyDeadline() {
  commands_.send(deadline::Stop{});
  join_or_detach(done_, thread_);
}

void ReplyDeadline::arm() {
  commands_.send(deadline::Arm{std::chrono::steady_clock::now() + timeout_});
}

void ReplyDeadline::disarm() { commands_.send(deadline::Disarm{}); }

void join_or_detach(Receiver<DoneSignal>& done, std::thread& thread,
                    std::chrono::milliseconds wait) {
  if (!thread.joinable()) return;
  if (done.recv_for(wait)) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace quorvanta::platform
