#include "core/imaging/row_feed.h"

#include <algorithm>

namespace quorvanta::core {

namespace {

// A waiting encoder wakes for this many more rows than it asked for, so the
// two threads do not hand over every single row.
constexpr std::uint32_t kWakeBatch = 32;

}  // namespace

PixelImage& RowFeed::start(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                           std::optional<std::vector<std::uint8_t>> icc) {
  std::lock_guard lock(mutex_);
  pixels_ = PixelImage::blank(layout, width, height);
  icc_ = std::move(icc);
  started_ = true;
  changed_.notify_all();
  return pixels_;
}

void RowFeed::publish(std::uint32_t rows) {
  state_.store(rows);
  const std::uint32_t wanted = wanted_.load();
  if (wanted != 0 && (rows >= wanted || rows == pixels_.height)) state_.notify_all();
}

void RowFeed::finish() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  state_.fetch_or(kEnded);
  state_.notify_all();
}

bool RowFeed::wait_started() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return started_ || ended_; });
  return started_;
}

// The decoder stores its count, then reads wanted_; the encoder stores
// wanted_, then reads the count (both sequentially consistent): either the
// decoder sees the wish and wakes the encoder, or the encoder sees the newer
// count and does not sleep on the older one.
bool RowFeed::wait_rows(std::uint32_t rows) const {
  std::uint32_t state = state_.load();
  if ((state & ~kEnded) >= rows) return true;
  wanted_.store(std::min(rows + kWakeBatch, pixels_.height));
  state = state_.load();
  while ((state & ~kEnded) < rows) {
    if ((state & kEnded) != 0) break;
    state_.wait(state);
    state = state_.load();
  }
  wanted_.store(0);
  return (state & ~kEnded) >= rows;
}

}  // namespace quorvanta::core
