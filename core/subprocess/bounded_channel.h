// A bounded multi-producer, single-consumer queue between threads.
//
// make_channel<T>(capacity) returns a Sender and the Receiver. Senders are
// cloned explicitly; a Sender's send waits while the queue is full and fails
// once the Receiver is gone. The Receiver reports Disconnected only when every
// Sender is gone and the queue is empty, so nothing sent is lost to it. All
// operations are thread-safe; each handle itself belongs to one thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvanta::core {

namespace channel_detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

enum class RecvStatus { Value, Timeout, Disconnected };

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  ~Sender() { reset(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  Sender clone() const { return Sender(state_); }

  // Waits while the queue is full. False when the receiver is gone (or this
  // sender was dropped); the value is then discarded.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(
        lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
    if (!state_->receiver_alive) return false;
    // The receiver only waits on an empty queue.
    const bool was_empty = state_->queue.empty();
    state_->queue.push_back(std::move(value));
    if (was_empty) state_->not_empty.notify_one();
    return true;
  }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->not_empty.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  ~Receiver() { reset(); }
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Waits at most `timeout` for a value.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, std::optional<T>& out) {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait_for(lock, timeout,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(out);
  }

  RecvStatus try_recv(std::optional<T>& out) {
    std::unique_lock lock(state_->mutex);
    return take(out);
  }

  // Drops the receiving end: pending and later sends fail.
  void reset() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->not_full.notify_all();
    state_.reset();
  }

 private:
  RecvStatus take(std::optional<T>& out) {
    if (!state_->queue.empty()) {
      out.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
      // Waiting senders are woken once the queue is half empty rather than
      // at every value taken, so a full queue does not cost two thread
      // switches per value.
      if (state_->queue.size() <= state_->capacity / 2) state_->not_full.notify_all();
      return RecvStatus::Value;
    }
    return state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Timeout;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  Sender<T> sender(state);
  return {std::move(sender), Receiver<T>(std::move(state))};
}

}  // namespace quorvanta::core
