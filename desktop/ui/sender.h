// Cross-thread delivery of messages into the interface thread.
//
// A Sender posts each message as a queued call on the interface thread's
// event loop. Copies share one channel; a Sender is safe to copy into any
// thread and to call after the loop (or its window) is gone: send then
// returns false and drops the message.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvanta::desktop::ui {

template <class Msg>
class Sender {
 public:
  // The channel's receiving side: `target` lives on the interface thread and
  // `deliver` runs there for each message.
  class Channel {
   public:
    Channel(QObject* target, std::function<void(Msg)> deliver)
        : target_(target), deliver_(std::move(deliver)) {}

    bool post(std::function<void()> call) {
      std::lock_guard lock(mutex_);
      if (target_ == nullptr) return false;
      return QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
    void deliver(Msg msg) {
      if (deliver_) deliver_(std::move(msg));
    }
    // Called on the interface thread before the target goes away; later
    // sends fail.
    void close() {
      std::lock_guard lock(mutex_);
      target_ = nullptr;
      deliver_ = nullptr;
    }

   private:
    std::mutex mutex_;
    QObject* target_;
    std::function<void(Msg)> deliver_;
  };

  Sender() = default;
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

  bool send(Msg msg) const {
    if (!channel_) return false;
    return channel_->post([c = channel_, m = std::move(msg)]() mutable { c->deliver(std::move(m)); });
  }

  // Sends unless the previous message offered with the same slot has not
  // been delivered yet (then this one is dropped and true is returned): a
  // channel with room for one, for clocks.
  bool offer(const std::shared_ptr<std::atomic<bool>>& in_flight, Msg msg) const {
    if (!channel_) return false;
    if (in_flight->exchange(true)) return true;
    const bool sent = channel_->post([c = channel_, in_flight, m = std::move(msg)]() mutable {
      in_flight->store(false);
      c->deliver(std::move(m));
    });
    if (!sent) in_flight->store(false);
    return sent;
  }

  // A sender of another message type through the same channel.
  template <class F>
  auto map(F f) const {
    return [self = *this, f = std::move(f)](auto value) { return self.send(f(std::move(value))); };
  }

  bool connected() const { return channel_ != nullptr; }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace quorvanta::desktop::ui
