#include "desktop/checksums/checksums_channel.h"

#include <chrono>
#include <variant>

namespace quorvanta::desktop::checksums {

bool EventChannel::send(ChecksumsEvent event) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_closed_ || queue_.size() < capacity_; });
  if (receiver_closed_) return false;
  queue_.push_back(std::move(event));
  changed_.notify_all();
  return true;
}

std::optional<ChecksumsEvent> EventChannel::receive() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_closed_ || sender_closed_ || !queue_.empty(); });
  if (receiver_closed_ || queue_.empty()) return std::nullopt;
  ChecksumsEvent event = std::move(queue_.front());
  queue_.pop_front();
  changed_.notify_all();
  return event;
}

std::vector<ChecksumsEvent> EventChannel::receive_waiting() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return receiver_closed_ || sender_closed_ || !queue_.empty(); });
  std::vector<ChecksumsEvent> events;
  // A worker going through small files sends far more events than the
  // window can draw: what it sends within one gathering window goes to the
  // window as one batch, so the window updates and draws once for it, not
  // once for every file. The worker is let on as each event is taken.
  const auto until = std::chrono::steady_clock::now() + kGatherWindow;
  for (;;) {
    if (receiver_closed_) return {};
    for (ChecksumsEvent& event : queue_) events.push_back(std::move(event));
    queue_.clear();
    changed_.notify_all();
    if (sender_closed_ || events.size() >= kGatherLimit) return events;
    const bool ended = std::holds_alternative<event::Done>(events.back()) ||
                       std::holds_alternative<event::Failed>(events.back());
    if (ended) return events;
    if (!changed_.wait_until(lock, until, [&] { return receiver_closed_ || sender_closed_ || !queue_.empty(); })) {
      return events;
    }
  }
}

void EventChannel::close_sender() {
  std::lock_guard lock(mutex_);
  sender_closed_ = true;
  changed_.notify_all();
}

void EventChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  queue_.clear();
  changed_.notify_all();
}

std::size_t EventChannel::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace quorvanta::desktop::checksums
