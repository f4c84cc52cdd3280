#include "core/imaging/row_feed.h"


namespace quorvanta::core {

namespace {

// Waiting encoders are woken once this many more rows are final (and at the
// last row), so that the threads do not hand over every single row.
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
  if (waiters_.load() != 0 && (rows >= woken_at_ + kWakeBatch || rows == pixels_.height)) {
    woken_at_ = rows;
    state_.notify_all();
  }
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

// The decoder stores its count, then reads waiters_; an encoder counts itself
// in waiters_, then reads the count (both sequentially consistent): either
// the decoder sees the waiter and wakes it within kWakeBatch rows, or the
// encoder sees the newer count and does not sleep on the older one.
bool RowFeed::wait_rows(std::uint32_t rows) const {
  std::uint32_t state = state_.load();
  if ((state & ~kEnded) >= rows) return true;
  waiters_.fetch_add(1);
  state = state_.load();
  while ((state & ~kEnded) < rows) {
    if ((state & kEnded) != 0) break;
    state_.wait(state);
    state = state_.load();
  }
  waiters_.fetch_sub(1);
  return (state & ~kEnded) >= rows;
}

}  // namespace quorvanta::core
