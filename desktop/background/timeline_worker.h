// The trim editor's filmstrip worker "quorvanta-timeline": one thread per
// request that calls the editor's frame producer and forwards each frame,
// then a finished message, to the editor's subscription.
//
// The shape of a frame and the producer belong to the editor; this file only
// decides how many frames to ask for and moves them across threads. Frames
// and the finished message carry the request's generation so the editor can
// drop answers to requests it has replaced. Setting the request's cancel flag
// stops every later delivery. The finished message carries the producer's
// own result (`Done`, nothing by default). A request may hold its producer
// back behind a gate the editor opens. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/job/cancel_flag.h"
#include "core/subprocess/named_thread.h"

namespace quorvanta::desktop::background {

inline constexpr double kTimelineStripWidth = 1024.0;
inline constexpr double kTimelineThumbHeight = 46.0;
inline constexpr std::size_t kTimelineFramesWithoutSize = 12;
inline constexpr std::size_t kTimelineMaxFrames = 24;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// How many thumbnails the strip asks for: none when the editor shows no
// frames, 12 without a frame size, else as many 46-pixel-high thumbnails as
// fit in 1024 pixels, between 1 and 24.
std::size_t timeline_frame_count(bool no_frames, std::optional<FrameSize> frame_size);

template <class Frame>
struct TimelineFrame {
  std::uint64_t generation = 0;
  Frame frame;
};

template <class Done = void>
struct TimelineFinished {
  std::uint64_t generation = 0;
  std::expected<Done, std::string> result;
};

template <class Frame, class Done = void>
using TimelineMessage = std::variant<TimelineFrame<Frame>, TimelineFinished<Done>>;

inline bool timeline_cancelled(const core::CancelFlag& flag) {
  return flag && flag->load() != core::CancelState::Running;
}

// How long a worker waits at most for its gate before it starts anyway.
inline constexpr auto kTimelineGateBound = std::chrono::seconds(3);

// A one-shot latch a worker waits on before its producer starts: the editor
// opens it once the work that should come first has answered (the frame at
// the playhead before the strip). Thread-safe.
class TimelineGate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }
  // Returns once the gate is open, the flag is set or `bound` has passed;
  // true when the gate opened.
  bool wait(const core::CancelFlag& cancel, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    // The flag has no signal of its own: look at it every few milliseconds.
    while (!open_ && !timeline_cancelled(cancel) && std::chrono::steady_clock::now() < until) {
      opened_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return open_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

template <class Frame, class Done = void>
struct TimelineRequest {
  // Called on the worker with the source, the frame count, the cancel flag
  // and a sink for each frame; answers when every frame is produced.
  using Producer = std::function<std::expected<Done, std::string>(
      const std::filesystem::path& source, std::size_t count, const core::CancelFlag& cancel,
      const std::function<void(Frame)>& sink)>;

  std::optional<std::filesystem::path> source;  // none: the editor has no source yet
  std::optional<FrameSize> frame_size;
  bool no_frames = false;
  core::CancelFlag cancel = core::new_cancel_flag();
  std::uint64_t generation = 0;
  std::shared_ptr<const Producer> producer;
  // None: the producer starts at once; else once it opens (bounded).
  std::shared_ptr<TimelineGate> start_after;
};

// Starts the worker for `request` and answers the frame count (the editor
// keeps it). Without a source nothing starts and the count is 0. Messages go
// through `send`; a failed send is ignored. When the thread cannot be
// started, a finished message with the system's text is sent at once.
template <class Frame, class Done = void>
std::size_t spawn_timeline_worker(TimelineRequest<Frame, Done> request,
                                  std::type_identity_t<std::function<bool(TimelineMessage<Frame, Done>)>> send) {
  if (!request.source || !request.producer) return 0;
  const std::size_t count = timeline_frame_count(request.no_frames, request.frame_size);
  const std::uint64_t generation = request.generation;
  auto thread = core::spawn_named_thread(
      "quorvanta-timeline", [request = std::move(request), send, count, generation] {
        const core::CancelFlag& cancel = request.cancel;
        const std::function<void(Frame)> sink = [&](Frame frame) {
          if (timeline_cancelled(cancel)) return;
          send(TimelineFrame<Frame>{generation, std::move(frame)});
        };
        if (request.start_after) request.start_after->wait(cancel, kTimelineGateBound);
        if (timeline_cancelled(cancel)) return;
        auto result = (*request.producer)(*request.source, count, cancel, sink);
        if (timeline_cancelled(cancel)) return;
        send(TimelineFinished<Done>{generation, std::move(result)});
      });
  if (!thread) {
    send(TimelineFinished<Done>{generation, std::unexpected(thread.error().message())});
    return count;
  }
  thread->detach();
  return count;
}

// The worker's messages on their way to the interface: the worker pushes,
// one receiver at a time takes the oldest. Closing wakes the receiver; what
// was pushed before still arrives. Thread-safe.
template <class Msg>
class TimelineChannel {
 public:
  // False once the channel is closed (the message is dropped).
  bool push(Msg message) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    changed_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // The oldest message, waiting at most `wait`; none on time-out or when
  // the channel is closed and empty.
  std::optional<Msg> receive(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Msg message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  bool closed_and_empty() const {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Msg> queue_;
  bool closed_ = false;
};

}  // namespace quorvanta::desktop::background
