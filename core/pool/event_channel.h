// JobEvent and the unbounded single-receiver channel that carries them.
//
// Thread-safety: any number of threads may send; one thread receives. A send
// whose receiver is gone is dropped; a receiver whose senders are all gone
// gets the remaining events and then nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/pool/job_state.h"

namespace quorvanta::core {

using JobId = std::uint64_t;
using BatchId = std::uint64_t;

struct JobEvent {
  JobState state;
  BatchId batch_id = 0;
  JobId job_id = 0;
  float progress = 0.0F;
};

class JobEventChannel;

// The sending end; copies share the channel.
class JobEventSender {
 public:
  JobEventSender() = default;
  explicit JobEventSender(std::shared_ptr<JobEventChannel> channel);
  JobEventSender(const JobEventSender&);
  JobEventSender& operator=(const JobEventSender&);
  JobEventSender(JobEventSender&&) noexcept;
  JobEventSender& operator=(JobEventSender&&) noexcept;
  ~JobEventSender();

  void send(JobEvent event) const;

 private:
  void release();
  std::shared_ptr<JobEventChannel> channel_;
};

// The receiving end; there is one per channel.
class JobEventReceiver {
 public:
  explicit JobEventReceiver(std::shared_ptr<JobEventChannel> channel);
  ~JobEventReceiver();
  JobEventReceiver(const JobEventReceiver&) = delete;
  JobEventReceiver& operator=(const JobEventReceiver&) = delete;

  // The next event, waiting at most `timeout`; nothing on time-out or when
  // every sender is gone and the channel is empty.
  std::optional<JobEvent> recv_timeout(std::chrono::milliseconds timeout);
  // The next event without waiting.
  std::optional<JobEvent> try_recv();
  // True when every sender is gone (events may still be waiting).
  bool disconnected() const;

 private:
  std::shared_ptr<JobEventChannel> channel_;
};

// A new channel: its first sender and its receiver.
std::pair<JobEventSender, std::unique_ptr<JobEventReceiver>> job_event_channel();

}  // namespace quorvanta::core
