// RowFeed: the rows of an image being decoded on one thread, handed to the
// encoder on another as they become final, so that encoding starts before the
// decode ends.
//
// The decoder allocates the pixels through the feed (start) once its header
// was admitted, completes rows top to bottom and publishes how many are
// final (publish); finish() ends the feed after the last row or on a failure.
// The encoder waits for the rows it is about to read (wait_rows). The feed
// owns the pixels, so they outlive both sides; the road takes them once both
// are done. A decoder starts the feed only when the rows it writes are the
// final pixels (no colour conversion, no later pass over the image).
//
// Thread-safety: one decoding thread (start, publish, finish) and any number
// of encoding threads (wait_started, wait_rows); pixels() and icc() are read
// by the encoders only after wait_started answered true.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/imaging/pixel_image.h"

namespace quorvanta::core {

class RowFeed {
 public:
  // Allocates the pixels; `icc` is the profile that describes them.
  PixelImage& start(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                    std::optional<std::vector<std::uint8_t>> icc);
  // Rows [0, rows) are final.
  void publish(std::uint32_t rows);
  // Ends the feed; waiting stops. Called once, whatever the outcome.
  void finish();

  // Waits until the pixels exist (true) or the feed ended without them (false).
  bool wait_started();
  // Waits until `rows` rows are final (true) or the feed ended before (false).
  bool wait_rows(std::uint32_t rows) const;

  PixelImage& pixels() { return pixels_; }
  const std::optional<std::vector<std::uint8_t>>& icc() const { return icc_; }

 private:
  static constexpr std::uint32_t kEnded = 1U << 31;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ended_ = false;
  PixelImage pixels_;
  std::optional<std::vector<std::uint8_t>> icc_;
  // Final rows, with kEnded set once the feed ended.
  mutable std::atomic<std::uint32_t> state_{0};
  // Encoders waiting for rows.
  mutable std::atomic<std::uint32_t> waiters_{0};
  // The final rows when the decoder last woke the waiters (its own count).
  std::uint32_t woken_at_ = 0;
};

// Publishes to `feed` when there is one.
inline void publish_rows(RowFeed* feed, std::uint32_t rows) {
  if (feed != nullptr) feed->publish(rows);
}

}  // namespace quorvanta::core
