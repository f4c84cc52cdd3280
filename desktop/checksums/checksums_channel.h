// The bounded channel of a checksums worker: 16 events at most wait for the
// window. The worker's send blocks while the channel is full, so a slow
// interface slows the worker instead of piling events up; the window's
// receive runs on a background thread and never blocks the interface.
// Closing either side wakes the other: the worker's send fails once the
// window closed it, the window's receive ends once the worker is gone and
// every event was taken. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/checksums/checksums_state.h"

namespace quorvanta::desktop::checksums {

inline constexpr std::size_t kEventChannelCapacity = 16;

// One batch of events for the window: what the worker sends within a
// fraction of a frame, so progress shows as promptly as it can be drawn,
// and never more than a bounded number of events.
inline constexpr std::chrono::milliseconds kGatherWindow{8};
inline constexpr std::size_t kGatherLimit = 4096;

class EventChannel {
 public:
  explicit EventChannel(std::size_t capacity = kEventChannelCapacity) : capacity_(capacity) {}

  // Waits for room; false when the window closed the channel.
  bool send(ChecksumsEvent event);
  // Waits for the next event; none once the worker is gone and the channel
  // is empty, or once the window closed it.
  std::optional<ChecksumsEvent> receive();
  // Waits for the next event like receive, then takes the events the worker
  // sends until kGatherWindow has passed since it began, the stream ends or
  // kGatherLimit are taken; empty where receive answers none.
  std::vector<ChecksumsEvent> receive_waiting();

  // The worker's side ends (its sender is gone).
  void close_sender();
  // The window's side ends: pending and later events are dropped.
  void close_receiver();

  std::size_t queued() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ChecksumsEvent> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// The worker's end of a channel: closes the sending side when destroyed, so
// the window learns of a worker that ended (or never started).
class EventSender {
 public:
  explicit EventSender(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
  EventSender(EventSender&&) noexcept = default;
  EventSender& operator=(EventSender&&) = delete;
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  ~EventSender() {
    if (channel_) channel_->close_sender();
  }

  bool send(ChecksumsEvent event) const { return channel_->send(std::move(event)); }

 private:
  std::shared_ptr<EventChannel> channel_;
};

}  // namespace quorvanta::desktop::checksums
