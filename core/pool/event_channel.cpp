#include "core/pool/event_channel.h"

namespace quorvanta::core {

class JobEventChannel {
 public:
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<JobEvent> events;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

JobEventSender::JobEventSender(std::shared_ptr<JobEventChannel> channel) : channel_(std::move(channel)) {
  if (channel_) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
  }
}

JobEventSender::JobEventSender(const JobEventSender& other) : JobEventSender(other.channel_) {}

JobEventSender& JobEventSender::operator=(const JobEventSender& other) {
  if (this != &other) {
    JobEventSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JobEventSender::JobEventSender(JobEventSender&& other) noexcept : channel_(std::move(other.channel_)) {}

JobEventSender& JobEventSender::operator=(JobEventSender&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

JobEventSender::~JobEventSender() { release(); }

void JobEventSender::release() {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    --channel_->senders;
  }
  channel_->ready.notify_all();
  channel_.reset();
}

void JobEventSender::send(JobEvent event) const {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->receiver_alive) return;
    channel_->events.push_back(std::move(event));
  }
  channel_->ready.notify_one();
}

JobEventReceiver::JobEventReceiver(std::shared_ptr<JobEventChannel> channel) : channel_(std::move(channel)) {}

JobEventReceiver::~JobEventReceiver() {
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_alive = false;
  channel_->events.clear();
}

std::optional<JobEvent> JobEventReceiver::recv_timeout(std::chrono::milliseconds timeout) {
  std::unique_lock lock(channel_->mutex);
  channel_->ready.wait_for(lock, timeout,
                           [this] { return !channel_->events.empty() || channel_->senders == 0; });
  if (channel_->events.empty()) return std::nullopt;
  JobEvent event = std::move(channel_->events.front());
  channel_->events.pop_front();
  return event;
}

std::optional<JobEvent> JobEventReceiver::try_recv() { return recv_timeout(std::chrono::milliseconds(0)); }

bool JobEventReceiver::disconnected() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->senders == 0;
}

std::pair<JobEventSender, std::unique_ptr<JobEventReceiver>> job_event_channel() {
  auto channel = std::make_shared<JobEventChannel>();
  JobEventSender sender(channel);
  return {std::move(sender), std::make_unique<JobEventReceiver>(std::move(channel))};
}

}  // namespace quorvanta::core
