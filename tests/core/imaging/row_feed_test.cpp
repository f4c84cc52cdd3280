#include "core/imaging/row_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

// The decoding side writes each row's index into the row, then publishes it;
// the encoding side must only ever see finished rows.
TEST(RowFeed, RowsArriveInOrderAndComplete) {
  constexpr std::uint32_t kWidth = 64;
  constexpr std::uint32_t kHeight = 300;
  RowFeed feed;
  std::jthread decoder([&] {
    PixelImage& image = feed.start(PixelLayout::L8, kWidth, kHeight, std::vector<std::uint8_t>{1, 2});
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      feed.make_rows(y + 1);
      std::fill_n(image.bytes().data() + std::ptrdiff_t{y} * kWidth, kWidth, static_cast<std::uint8_t>(y));
      feed.publish(y + 1);
    }
    feed.finish();
  });
  ASSERT_TRUE(feed.wait_started());
  EXPECT_EQ(feed.icc(), (std::vector<std::uint8_t>{1, 2}));
  const PixelImage& image = feed.pixels();
  ASSERT_EQ(image.height, kHeight);
  const std::uint8_t* samples = image.bytes().data();  // fixed from the start; the size grows
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    ASSERT_TRUE(feed.wait_rows(y + 1));
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(samples[std::size_t{y} * kWidth + x], static_cast<std::uint8_t>(y)) << y;
    }
  }
}

TEST(RowFeed, AFeedThatEndsEarlyReleasesTheWaiter) {
  RowFeed feed;
  std::jthread decoder([&] {
    feed.start(PixelLayout::Rgb8, 8, 100, std::nullopt);
    feed.publish(10);
    feed.finish();  // the decode failed after ten rows
  });
  ASSERT_TRUE(feed.wait_started());
  EXPECT_TRUE(feed.wait_rows(10));
  EXPECT_FALSE(feed.wait_rows(11));
  EXPECT_FALSE(feed.wait_rows(100));
}

// Band encoders wait on one feed at once, each for its own rows: every one
// is woken while the decoder is still running, not only when it finishes
// (the waiter for the fewest rows, which is done first, comes last).
TEST(RowFeed, SeveralWaitersAreWokenForTheirRows) {
  constexpr std::uint32_t kHeight = 1000;
  RowFeed feed;
  std::atomic<bool> go = false;
  std::atomic<int> woken = 0;
  bool all_woken_before_the_end = false;
  std::jthread decoder([&] {
    feed.start(PixelLayout::L8, 4, kHeight, std::nullopt);
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      feed.publish(y + 1);
      if (y % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken.load() < 4 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    all_woken_before_the_end = woken.load() == 4;
    feed.finish();
  });
  ASSERT_TRUE(feed.wait_started());
  {
    std::vector<std::jthread> waiters;
    for (const std::uint32_t rows : {kHeight, 401U, 400U, 100U}) {
      waiters.emplace_back([&feed, &woken, rows] {
        if (feed.wait_rows(rows)) woken.fetch_add(1);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    go.store(true);
  }
  decoder.join();
  EXPECT_TRUE(all_woken_before_the_end);
  EXPECT_EQ(woken.load(), 4);
}

// Rows every reader retired read as zero: their memory went back. A row with
// a second reader stays until both retired it, and the last final row stays
// while the decoder may still read it for the next one.
TEST(RowFeed, RetiredRowsGiveTheirMemoryBack) {
  constexpr std::uint32_t kWidth = 4096;  // a page a row
  constexpr std::uint32_t kHeight = 64;
  RowFeed feed;
  PixelImage& image = feed.start(PixelLayout::L8, kWidth, kHeight, std::nullopt);
  feed.make_rows(kHeight);
  ASSERT_EQ(image.bytes().size(), std::size_t{kWidth} * kHeight);
  std::fill(image.bytes().begin(), image.bytes().end(), std::uint8_t{7});
  const auto row_is = [&](std::uint32_t y, std::uint8_t value) {
    const std::uint8_t* row = image.bytes().data() + std::size_t{y} * kWidth;
    return std::all_of(row + 64, row + kWidth - 64, [&](std::uint8_t v) { return v == value; });
  };
  feed.add_reader(20);
  feed.publish(40);
  EXPECT_FALSE(feed.retired());

  // Only whole pages go back: a row beside a kept one may keep its page.
  feed.retire(0, 40);
  EXPECT_TRUE(feed.retired());
  for (std::uint32_t y = 1; y < 19; ++y) EXPECT_TRUE(row_is(y, 0)) << y;
  EXPECT_TRUE(row_is(20, 7));  // its second reader has not retired it
  for (std::uint32_t y = 22; y < 38; ++y) EXPECT_TRUE(row_is(y, 0)) << y;
  EXPECT_TRUE(row_is(39, 7));  // the decoder may still read it
  for (std::uint32_t y = 40; y < kHeight; ++y) EXPECT_TRUE(row_is(y, 7)) << y;

  feed.retire(20, 21);
  for (std::uint32_t y = 19; y < 22; ++y) EXPECT_TRUE(row_is(y, 0)) << y;
  feed.publish(kHeight);
  feed.finish();
  feed.retire(40, kHeight);
  for (std::uint32_t y = 39; y + 1 < kHeight; ++y) EXPECT_TRUE(row_is(y, 0)) << y;
}

TEST(RowFeed, ADecodeThatNeverStartedAnswersAtOnce) {
  RowFeed feed;
  std::jthread decoder([&] { feed.finish(); });  // refused at its header
  EXPECT_FALSE(feed.wait_started());
}

}  // namespace
}  // namespace quorvanta::core
