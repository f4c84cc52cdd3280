// An unbounded multi-producer, single-consumer channel between threads.
//
// Senders are cheap to copy and may be used from any thread; a send fails
// only when the receiver is gone. The receiver learns that every sender is
// gone once the queue is drained. All operations are thread-safe.
//
// A receiver that also waits on descriptors (an X connection, say) can ask
// for a wake descriptor: it becomes readable whenever a value is queued or
// the last sender goes, so one poll(2) covers both.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvanta::platform {

enum class RecvError { Timeout, Disconnected };

// The texts of the two receive failures.
inline std::string_view recv_error_text(RecvError error) {
  return error == RecvError::Timeout ? "timed out waiting on channel"
                                     : "channel is empty and sending half is closed";
}

inline constexpr std::string_view kSendErrorText = "sending on a closed channel";

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  // An eventfd, or -1 until the receiver asks for one.
  int wake_fd = -1;

  // Called with the mutex held.
  void wake() const {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false (and the value dropped) when the receiver is gone.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      state_->wake();
    }
    state_->ready.notify_one();
    return true;
  }

  bool valid() const { return state_ != nullptr; }

 private:
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->wake();
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Blocks until a value arrives or every sender is gone.
  std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_until(lock, deadline,
                             [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // A descriptor that polls readable while a value waits or every sender is
  // gone; owned by the channel. -1 when the system has no eventfd to give.
  int wake_descriptor() {
    std::lock_guard lock(state_->mutex);
    if (state_->wake_fd < 0) {
      state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (!state_->queue.empty() || state_->senders == 0) state_->wake();
    }
    return state_->wake_fd;
  }

 private:
  std::expected<T, RecvError> take(std::unique_lock<std::mutex>&) {
    if (!state_->queue.empty()) {
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }
    // Nothing waits: the wake descriptor goes quiet until the next send.
    if (state_->wake_fd >= 0 && state_->senders != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(state_->wake_fd, &count, sizeof count);
    }
    return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Timeout);
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
      if (state_->wake_fd >= 0) {
        ::close(state_->wake_fd);
        state_->wake_fd = -1;
      }
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quorvanta::platform
