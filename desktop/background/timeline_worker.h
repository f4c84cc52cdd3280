// The trim editor's filmstrip worker "quorvanta-timeline": one thread per
// request that calls the editor's frame producer and forwards each frame,
// then a finished message, to the editor's subscription.
//
// The shape of a frame and the producer belong to the editor; this file only
// decides how many frames to ask for and moves them across threads. Frames
// and the finished message carry the request's generation so the editor can
// drop answers to requests it has replaced. Setting the request's cancel flag
// stops every later delivery. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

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

struct TimelineFinished {
  std::uint64_t generation = 0;
  std::expected<void, std::string> result;
};

template <class Frame>
using TimelineMessage = std::variant<TimelineFrame<Frame>, TimelineFinished>;

template <class Frame>
struct TimelineRequest {
  // Called on the worker with the source, the frame count, the cancel flag
  // and a sink for each frame; answers when every frame is produced.
  using Producer = std::function<std::expected<void, std::string>(
      const std::filesystem::path& source, std::size_t count, const std::atomic<bool>& cancel,
      const std::function<void(Frame)>& sink)>;

  std::optional<std::filesystem::path> source;  // none: the editor has no source yet
  std::optional<FrameSize> frame_size;
  bool no_frames = false;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t generation = 0;
  std::shared_ptr<const Producer> producer;
};

// Starts the worker for `request` and answers the frame count (the editor
// keeps it). Without a source nothing starts and the count is 0. Messages go
// through `send`; a failed send is ignored. When the thread cannot be
// started, a finished message with the system's text is sent at once.
template <class Frame>
std::size_t spawn_timeline_worker(TimelineRequest<Frame> request,
                                  std::function<bool(TimelineMessage<Frame>)> send) {
  if (!request.source || !request.producer) return 0;
  const std::size_t count = timeline_frame_count(request.no_frames, request.frame_size);
  const std::uint64_t generation = request.generation;
  auto thread = core::spawn_named_thread(
      "quorvanta-timeline", [request = std::move(request), send, count, generation] {
        const auto& cancel = *request.cancel;
        const std::function<void(Frame)> sink = [&](Frame frame) {
          if (cancel.load(std::memory_order_relaxed)) return;
          send(TimelineFrame<Frame>{generation, std::move(frame)});
        };
        auto result = (*request.producer)(*request.source, count, cancel, sink);
        if (cancel.load(std::memory_order_relaxed)) return;
        send(TimelineFinished{generation, std::move(result)});
      });
  if (!thread) {
    send(TimelineFinished{generation, std::unexpected(thread.error().message())});
    return count;
  }
  thread->detach();
  return count;
}

}  // namespace quorvanta::desktop::background
