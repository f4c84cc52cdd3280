#include "core/imaging/row_feed.h"

#include <algorithm>
#include <variant>

#include "platform/memory/large_buffer.h"

namespace quorvanta::core {

namespace {

// Waiting encoders are woken once this many more rows are final (and at the
// last row), so that the threads do not hand over every single row.
constexpr std::uint32_t kWakeBatch = 32;
// Rows are made at least this many bytes ahead, so that the decoder does not
// grow the pixels for every row.
constexpr std::size_t kMakeAheadBytes = std::size_t{1} << 20;
constexpr std::size_t kPage = 4096;

std::uint8_t* sample_bytes(PixelImage& image) {
  return std::visit([](auto& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }, image.samples);
}

}  // namespace

PixelImage& RowFeed::start(PixelLayout layout, std::uint32_t width, std::uint32_t height,
                           std::optional<std::vector<std::uint8_t>> icc) {
  std::lock_guard lock(mutex_);
  // Address space for every row, memory for none yet: an empty buffer of the
  // layout's sample type with the whole image as its capacity.
  pixels_ = PixelImage::blank(layout, 0, 0);
  pixels_.layout = layout;
  pixels_.width = width;
  pixels_.height = height;
  const std::size_t row_samples = std::size_t{width} * layout_channels(layout);
  row_bytes_ = row_samples * layout_sample_bytes(layout);
  std::visit([&](auto& v) { v.reserve(row_samples * height); }, pixels_.samples);
  platform::advise_huge_pages(sample_bytes(pixels_), row_bytes_ * height);
  made_rows_ = 0;
  read_rows_ = 0;
  {
    std::lock_guard retire_lock(retire_mutex_);
    readers_.assign(height, 1);
    page_returned_.assign((row_bytes_ * height + kPage - 1) / kPage + 1, false);
  }
  icc_ = std::move(icc);
  started_ = true;
  changed_.notify_all();
  return pixels_;
}

void RowFeed::make_rows(std::uint32_t rows) {
  if (rows <= made_rows_) return;
  const std::uint32_t ahead = static_cast<std::uint32_t>(std::max<std::size_t>(1, kMakeAheadBytes / std::max<std::size_t>(row_bytes_, 1)));
  const std::uint32_t target = std::min(pixels_.height, std::max(rows, made_rows_ + ahead));
  const std::size_t row_samples = std::size_t{pixels_.width} * layout_channels(pixels_.layout);
  // Within the reserved capacity: the samples do not move, so encoders
  // reading the rows already made are not disturbed.
  std::visit([&](auto& v) { v.resize(row_samples * target); }, pixels_.samples);
  made_rows_ = target;
}

void RowFeed::allow_bands(BandSink sink) {
  bands_allowed_ = true;
  band_sink_ = std::move(sink);
}

void RowFeed::make_all_rows() {
  const std::size_t bytes = row_bytes_ * pixels_.height;
  if (made_rows_ == 0) platform::fault_in_pages(sample_bytes(pixels_), bytes);
  make_rows(pixels_.height);
}

void RowFeed::publish(std::uint32_t rows) {
  state_.store(rows);
  if (row_reader_ && rows > read_rows_ && (rows - read_rows_ >= 16 || rows == pixels_.height)) {
    row_reader_(read_rows_, rows, sample_bytes(pixels_) + row_bytes_ * read_rows_);
    retire(read_rows_, rows);
    read_rows_ = rows;
  }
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


void RowFeed::add_reader(std::uint32_t row) const {
  std::lock_guard lock(retire_mutex_);
  if (row < readers_.size() && readers_[row] < 255) ++readers_[row];
}

void RowFeed::retire(std::uint32_t begin, std::uint32_t end) const {
  std::lock_guard lock(retire_mutex_);
  end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(readers_.size()));
  if (begin >= end) return;
  for (std::uint32_t row = begin; row < end; ++row) {
    if (readers_[row] > 0) --readers_[row];
  }
  // The rows nobody reads any more around the retired ones, run by run (a
  // run reaching into rows retired before takes in the pages they share).
  const auto rows = static_cast<std::uint32_t>(readers_.size());
  std::uint32_t low = begin;
  while (low > 0 && readers_[low - 1] == 0) --low;
  std::uint32_t high = end;
  while (high < rows && readers_[high] == 0) ++high;
  std::uint32_t row = low;
  while (row < high) {
    if (readers_[row] != 0) {
      ++row;
      continue;
    }
    std::uint32_t run_end = row;
    while (run_end < high && readers_[run_end] == 0) ++run_end;
    return_pages(row, run_end);
    row = run_end;
  }
}

// Under retire_mutex_: gives back the pages wholly inside rows [begin, end)
// that are not back yet, short of the last final row while the decoder runs.
void RowFeed::return_pages(std::uint32_t begin, std::uint32_t end) const {
  const std::uint32_t state = state_.load();
  const std::uint32_t final_rows = state & ~kEnded;
  const std::uint32_t limit = (state & kEnded) != 0 ? final_rows : (final_rows > 0 ? final_rows - 1 : 0);
  end = std::min(end, limit);
  if (begin >= end || row_bytes_ == 0) return;
  const std::uintptr_t base =
      std::visit([](const auto& v) { return reinterpret_cast<std::uintptr_t>(v.data()); }, pixels_.samples);
  const std::uintptr_t from = base + std::size_t{begin} * row_bytes_;
  const std::uintptr_t to = base + std::size_t{end} * row_bytes_;
  // Pages counted from the buffer's first page.
  const std::uintptr_t origin = base & ~(kPage - 1);
  std::size_t page = (from + kPage - 1 - origin) / kPage;
  const std::size_t last = (to - origin) / kPage;  // pages [page, last) lie wholly inside
  while (page < last) {
    if (page_returned_[page]) {
      ++page;
      continue;
    }
    std::size_t stop = page;
    while (stop < last && !page_returned_[stop]) ++stop;
    const std::size_t given = platform::return_whole_pages(reinterpret_cast<void*>(origin + page * kPage),
                                                           (stop - page) * kPage);
    if (given > 0) {
      std::fill(page_returned_.begin() + static_cast<std::ptrdiff_t>(page),
                page_returned_.begin() + static_cast<std::ptrdiff_t>(stop), true);
      retired_.store(true);
    }
    page = stop;
  }
}

bool RowFeed::retired() const { return retired_.load(); }

}  // namespace quorvanta::core
